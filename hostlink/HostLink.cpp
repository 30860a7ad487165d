#include "hostlink/HostLink.h"

#include "core/JobState.h"
#include "core/Log.h"
#include "core/NameValueLines.h"
#include "core/ProgramFolder.h"
#include "core/TextHelpers.h"
#include "hostlink/DdeText.h"
#include "hostlink/ProgramStarter.h"
#include "hostlink/ReportBlock.h"

std::optional<HostReply> ProcessReplyText(std::string_view lines) {
  // The lines are looked up where they lie in the text, never copied.
  if (lines.empty()) return std::nullopt;
  return HostReply{NameValue(lines, "PrgParam1"), NameValue(lines, "PrgUzenet"),
                   NameValue(lines, "PrgBezarodhat") == "1"};
}

bool KaptottDDEUzenetFeldolgozo(const HostReply& reply, JobState& job, Log& log) {
  if (reply.unreadBytes > 0) {
    log.add("A Tobrin progam túl nagy válaszát (" + std::to_string(reply.unreadBytes) +
            " bájt) a program nem olvasta be. ");
    return false;
  }
  // The host answers every instance of this program; a reply for another
  // job is not ours and leaves no trace.
  if (reply.PrgParam1 != job.NAVExeParameter1) return false;
  log.add("A Tobrin progam válasza: \"" + reply.PrgUzenet + "\" ");
  job.KuldesSikeresVolt = reply.PrgBezarodhat;
  return reply.PrgBezarodhat;
}

HostLink::HostLink(QDBusConnection bus, const std::string& service)
    : bus_(bus), codePage_(CodePage::system()), DdeServerConvNAVSzamla(service, bus) {
  DdeServerConvNAVSzamla.addTopic(kTopic, [this](const std::string& block) {
    // A real reply is a few hundred bytes; anybody on the session bus can
    // send a larger one. It is acknowledged like any other, but not read.
    if (block.size() > kLargestReply) {
      HostReply unread;
      unread.unreadBytes = block.size();
      emit replyReceived(unread);
      return;
    }
    DdeServerConvNAVSzamlaExecuteMacro(CfText(block, codePage_));
  });
}

HostLink::~HostLink() {
  if (DdeClientConvNAVSzamla) DdeClientConvNAVSzamla->disconnect();
}

std::string HostLink::ownDdeServiceName() {
  std::string name = ProgramFileName();
  return name.substr(0, name.find('.'));
}

void HostLink::DdeServerConvNAVSzamlaExecuteMacro(std::string_view Msg) {
  if (std::optional<HostReply> reply = ProcessReplyText(Msg)) emit replyReceived(*reply);
}

bool HostLink::openLink() {
  if (DdeClientConvNAVSzamla) return true;
  DdeClientConvNAVSzamla = DdeConnect(kHostService, kTopic, bus_);
  if (!DdeClientConvNAVSzamla && StartProgram(kHostStartCommand, bus_)) {
    DdeClientConvNAVSzamla = DdeConnect(kHostService, kTopic, bus_);
  }
  return DdeClientConvNAVSzamla.has_value();
}

void HostLink::TobrinnakDDEUzenet(Report report, Log& log) {
  log.add("Teljesített feladat küldése a Tobrin progamnak... ");
  // Whoever reads the log file later must not take the report as delivered.
  constexpr const char* kNotSent = "A teljesített feladatot nem sikerült elküldeni a Tobrin progamnak. ";
  if (!openLink()) {
    log.add(kNotSent);
    return;
  }
  bool sent = false;
  try {
    ReportBlock block(std::move(report), codePage_);
    sent = DdeClientConvNAVSzamla->executeAsync(
        [&block](const std::function<void(std::string_view)>& piece) { block.read(piece); });
  } catch (const std::exception&) {
    // A spill file that cannot be read back: the block is not whole.
  }
  log.add(sent ? "Teljesített feladat elküldve a Tobrin progamnak. Várakozás a válaszra... "
               : kNotSent);
}
