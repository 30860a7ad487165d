#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/ReportSender.h"
#include "core/SpillFile.h"
#include "core/SpillableText.h"

class CodePage;

// The report as the CF_TEXT block the host reads: the seven "name=value"
// lines in the host's code page, each followed by CR LF, then one zero
// byte. A block of megabytes (a message of the service) waits in a spill
// file, and each value of the report is let go as soon as it is converted:
// the report is never held twice, whatever its size. Where no spill file
// can be made, the block stays in memory.
class ReportBlock {
 public:
  ReportBlock(Report report, const CodePage& codePage);

  std::uint64_t size() const { return bytes_.size(); }
  // Hands the block's bytes to `piece`, in order. Throws std::runtime_error
  // when its spill file cannot be read.
  void read(const std::function<void(std::string_view)>& piece) const { bytes_.read(piece); }

 private:
  SpillableText bytes_;
};
