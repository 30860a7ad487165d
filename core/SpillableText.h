#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/SpillFile.h"

// A text built by appending, kept in memory while it is short and in a
// spill file once it grows beyond `largestInMemory`, with its first
// `headBytes` still in memory. Texts that share one spill file must be
// built one after the other; each keeps the file open while it lives. Where the spill file refuses, the text stays
// in memory, whole: nothing appended is lost.
class SpillableText {
 public:
  // `text`, when given, is taken over as the start of the text, not copied.
  SpillableText(std::shared_ptr<SpillFile> spill, std::size_t largestInMemory,
                std::size_t headBytes, std::string text = {});

  void append(std::string_view bytes);

  std::uint64_t size() const { return size_; }
  bool inMemory() const { return !spilled_; }
  // The whole text while it is in memory; its first `headBytes` otherwise.
  const std::string& head() const { return memory_; }
  // Hands the whole text to `piece`, in order. Throws std::runtime_error
  // when the spill file cannot be read.
  void read(const std::function<void(std::string_view)>& piece) const;

 private:
  void spillWhatIsInMemory();
  void bringBackToMemory();

  std::shared_ptr<SpillFile> spill_;
  std::size_t largestInMemory_;
  std::size_t headBytes_;
  std::string memory_;
  std::uint64_t size_ = 0;
  std::optional<SpillFile::Range> spilled_;
};
