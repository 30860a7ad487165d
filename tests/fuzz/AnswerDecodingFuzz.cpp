// The answer's body: first line the Content-Type, the rest the bytes.
#include "FuzzCheck.h"
#include "nav/answer/AnswerDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [contentType, body] = fuzz::FirstLine(fuzz::Bytes(data, size));
  FUZZ_CHECK(fuzz::IsValidUtf8(DecodeAnswerBody(contentType, body)));
  IsHtmlMediaType(contentType);
  return 0;
}
