#include "hostlink/ReportBlock.h"

#include <utility>

#include "core/CodePage.h"
#include "core/TextHelpers.h"

namespace {

// A block that grows beyond this goes to the spill file.
constexpr std::size_t kLargestBlockInMemory = 1 << 20;

}  // namespace

ReportBlock::ReportBlock(Report report, const CodePage& codePage) {
  report.KommVegrehajtva = AsciiUpper(report.KommVegrehajtva);
  std::pair<const char*, std::string*> lines[] = {
      {"PrgParam1=", &report.KommPrgParam},
      {"KommVegrehajtva=", &report.KommVegrehajtva},
      {"VisszakapottAzonosito1=", &report.VisszakapottAzonosito1},
      {"VisszakapottErtek1=", &report.VisszakapottErtek1},
      {"VisszakapottAzonosito2=", &report.VisszakapottAzonosito2},
      {"VisszakapottErtek2=", &report.VisszakapottErtek2},
      {"VisszakapottHibauzenet=", &report.VisszakapottHibauzenet},
  };
  CodePage::PieceConverter converter(codePage, [this](std::string_view bytes) { take(bytes); });
  for (auto& [name, value] : lines) {
    converter.feed(name);
    converter.feed(*value);
    std::string().swap(*value);
    converter.feed("\r\n");
  }
  converter.finish();
  take(std::string_view("\0", 1));
}

void ReportBlock::take(std::string_view bytes) {
  size_ += bytes.size();
  if (!spilled_ && !spillRefused_ && inMemory_.size() + bytes.size() > kLargestBlockInMemory) {
    try {
      spill_.append(inMemory_);
      std::string().swap(inMemory_);
      spilled_ = true;
    } catch (const std::exception&) {
      spillRefused_ = true;
    }
  }
  if (spilled_) {
    try {
      spill_.append(bytes);
      return;
    } catch (const std::exception&) {
      // The spill file refuses now: the block comes back to memory.
      spillRefused_ = true;
      spilled_ = false;
      spill_.read({0, spill_.end()}, [this](std::string_view piece) { inMemory_.append(piece); });
    }
  }
  inMemory_.append(bytes);
}

void ReportBlock::read(const std::function<void(std::string_view)>& piece) const {
  if (spilled_) {
    spill_.read({0, spill_.end()}, piece);
  } else {
    piece(inMemory_);
  }
}
