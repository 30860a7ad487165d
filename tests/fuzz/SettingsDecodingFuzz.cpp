// The settings file's bytes in any encoding its byte-order mark or the
// system's code page names, and the proxy read from its lines.
#include <stdexcept>

#include "FuzzCheck.h"
#include "core/CodePage.h"
#include "settings/ProxyKeys.h"
#include "settings/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = fuzz::Bytes(data, size);
  for (const char* codePage : {"UTF-8", "CP1250", "ISO-8859-2"}) {
    std::vector<std::string> lines = DecodeSettingsLines(bytes, CodePage(codePage));
    for (const std::string& line : lines) {
      FUZZ_CHECK(fuzz::IsValidUtf8(line));
      FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
    }
    try {
      // A proxy in use has a host and a port; without a host nothing else is
      // taken.
      ProxySettings proxy = ProxyFromSettings(lines);
      FUZZ_CHECK(proxy.used() ? proxy.port >= 1 && proxy.port <= 65535
                              : proxy.port == 0 && proxy.user.empty());
    } catch (const std::runtime_error&) {
      // A bad port of a proxy in use: start-up reports it.
    }
  }
  return 0;
}
