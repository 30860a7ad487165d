#pragma once

#include <string>
#include <string_view>

// What takes the answer's body as it arrives, beside the file it goes to:
// the answer's reading starts while the rest is still on its way. The
// transport calls it; it must not throw.
class AnswerStream {
 public:
  virtual ~AnswerStream() = default;
  // The first piece of the body, after the status and media type it came
  // with, and every piece after it, in order.
  virtual void take(long status, const std::string& contentType, std::string_view piece) = 0;
};
