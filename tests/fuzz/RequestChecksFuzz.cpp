// The checks before sending over a request as the host wrote it: the schemas,
// the invoices and annulments inside it (Base64, gzip) and the signature
// text. Whatever the input, each finding is one line with its prefix, and
// no key shows.
#include <chrono>
#include <stdexcept>

#include "FuzzCheck.h"
#include "nav/request/RequestChecks.h"
#include "xml/XmlDocument.h"

namespace {

const RequestCheckKeys kKeys{"ce-8f5e-215119fa7dd621DLMRHRLH2S", "a6c541OYMO0POHYS"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  XmlDocument request;
  try {
    request = XmlDocument::parseUtf8(fuzz::Bytes(data, size));
  } catch (const std::runtime_error&) {
    return 0;
  }
  const auto now = std::chrono::system_clock::from_time_t(1797154215);
  for (const RequestFinding& finding : RunRequestChecks(request, kKeys, now)) {
    const std::string& text = finding.text;
    FUZZ_CHECK(text.starts_with(finding.kind == RequestFinding::Kind::Schema ? "Séma hiba: "
                                                                             : "Aláírás hiba: "));
    FUZZ_CHECK(text.find_first_of("\r\n") == std::string::npos);
    FUZZ_CHECK(text.find(kKeys.signingKey) == std::string::npos);
    FUZZ_CHECK(text.find(kKeys.exchangeKey) == std::string::npos);
  }
  return 0;
}
