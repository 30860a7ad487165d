// The service's exchange token: first line the exchange key, the rest the
// encoded token.
#include <stdexcept>

#include "FuzzCheck.h"
#include "core/CodePage.h"
#include "core/Log.h"
#include "crypto/Base64.h"
#include "nav/answer/TokenDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [key, token] = fuzz::FirstLine(fuzz::Bytes(data, size));

  std::string decoded = DecodeBase64Lenient(token);
  FUZZ_CHECK(decoded.size() <= token.size() * 3 / 4 + 1);
  // Whatever the bytes, their standard encoding decodes back to them.
  std::string bytes(token);
  FUZZ_CHECK(DecodeBase64Lenient(Base64Encode(bytes)) == bytes);

  // A decoded token is printable ASCII; a failure is logged before it is
  // thrown, so the exchange's failure path has its line.
  Log log;
  try {
    std::string text = DecodeToken(std::string(token), std::string(key), log, CodePage("UTF-8"));
    FUZZ_CHECK(!text.empty());
    for (char c : text) FUZZ_CHECK(c >= 0x20 && c <= 0x7E);
  } catch (const std::runtime_error& failure) {
    FUZZ_CHECK(!log.lines().empty());
    FUZZ_CHECK(log.texts().back().find(failure.what()) != std::string::npos);
  }
  return 0;
}
