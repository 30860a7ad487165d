/*
 * Builds the CF_TEXT block of a report by passing each name, value and CR LF through a code page
 * converter into a buffer that moves to a spill file beyond 1 MiB, then closes the block with one
 * zero byte.
 */
#include "hostlink/ReportBlock.h"

#include <memory>
#include <utility>

#include "core/CodePage.h"
#include "core/TextHelpers.h"

namespace {

// A block that grows beyond this goes to the spill file.
constexpr std::size_t kLargestBlockInMemory = 1 << 20;

}  // namespace

ReportBlock::ReportBlock(Report report, const CodePage& codePage)
    : bytes_(std::make_shared<SpillFile>(), kLargestBlockInMemory, 0) {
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
  CodePage::PieceConverter converter(codePage,
                                     [this](std::string_view bytes) { bytes_.append(bytes); });
  for (auto& [name, value] : lines) {
    converter.feed(name);
    converter.feed(*value);
    // Swapping with an empty string frees the value's buffer, which clear() may keep, so the
    // report shrinks while the block grows.
    std::string().swap(*value);
    converter.feed("\r\n");
  }
  converter.finish();
  bytes_.append(std::string_view("\0", 1));
}
