// The settings file's bytes in any encoding its byte-order mark or the
// system's code page names.
#include "FuzzCheck.h"
#include "core/CodePage.h"
#include "settings/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes = fuzz::Bytes(data, size);
  for (const char* codePage : {"UTF-8", "CP1250", "ISO-8859-2"}) {
    for (const std::string& line : DecodeSettingsLines(bytes, CodePage(codePage))) {
      FUZZ_CHECK(fuzz::IsValidUtf8(line));
      FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
    }
  }
  return 0;
}
