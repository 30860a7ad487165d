// The name=value lines of the settings file and of the host's reply.
#include "FuzzCheck.h"
#include "core/CodePage.h"
#include "core/JobState.h"
#include "core/Log.h"
#include "core/NameValueLines.h"
#include "hostlink/DdeText.h"
#include "hostlink/HostLink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::Bytes(data, size);
  std::vector<std::string> lines = SplitLines(text);
  for (const std::string& line : lines) {
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
  }

  // Looking a name up in the lines and in the unsplit text agree, for the
  // names the program asks for and for the name of the first line.
  std::vector<std::string> names = {"PrgParam1", "PrgBezarodhat", "ABNev", "NAVOnlineTecnPass"};
  if (!lines.empty()) names.push_back(lines.front().substr(0, lines.front().find('=')));
  for (const std::string& name : names) {
    FUZZ_CHECK(NameValue(lines, name) == NameValue(text, name));
  }

  // The same bytes as a reply block from the host.
  std::vector<std::string> replyLines = CfTextLines(text, CodePage("UTF-8"));
  for (const std::string& line : replyLines) FUZZ_CHECK(fuzz::IsValidUtf8(line));
  JobState job;
  job.NAVExeParameter1 = NameValue(text, "PrgParam1");
  Log log;
  bool armed = false;
  if (std::optional<HostReply> reply = ProcessReplyText(CfText(text, CodePage("UTF-8")))) {
    armed = KaptottDDEUzenetFeldolgozo(*reply, job, log);
  }
  FUZZ_CHECK(armed == job.KuldesSikeresVolt);
  return 0;
}
