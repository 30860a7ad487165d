#include "core/SpillableText.h"

#include <algorithm>
#include <stdexcept>

SpillableText::SpillableText(std::shared_ptr<SpillFile> spill, std::size_t largestInMemory,
                             std::size_t headBytes, std::string text)
    : spill_(std::move(spill)),
      largestInMemory_(largestInMemory),
      headBytes_(headBytes),
      memory_(std::move(text)),
      size_(memory_.size()) {
  if (size_ > largestInMemory_) spillWhatIsInMemory();
}

void SpillableText::append(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!spilled_ && memory_.size() + bytes.size() > largestInMemory_) spillWhatIsInMemory();
  if (spilled_) {
    try {
      spilled_->length += spill_->append(bytes).length;
      if (memory_.size() < headBytes_) memory_.append(bytes.substr(0, headBytes_ - memory_.size()));
      size_ += bytes.size();
      return;
    } catch (const std::runtime_error&) {
      bringBackToMemory();
    }
  }
  memory_.append(bytes);
  size_ += bytes.size();
}

void SpillableText::spillWhatIsInMemory() {
  try {
    spilled_ = spill_->append(memory_);
  } catch (const std::runtime_error&) {
    return;  // the text stays in memory
  }
  memory_.resize(std::min(memory_.size(), headBytes_));
  memory_.shrink_to_fit();
}

void SpillableText::bringBackToMemory() {
  std::string whole;
  whole.reserve(static_cast<std::size_t>(size_));
  // A spill file that can be written no more can usually still be read; if
  // not, its failure goes to the caller rather than a text cut short.
  spill_->read(*spilled_, [&](std::string_view piece) { whole.append(piece); });
  memory_ = std::move(whole);
  spilled_.reset();
}

void SpillableText::read(const std::function<void(std::string_view)>& piece) const {
  if (spilled_) {
    spill_->read(*spilled_, piece);
  } else {
    piece(memory_);
  }
}
