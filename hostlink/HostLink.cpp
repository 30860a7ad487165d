#include "hostlink/HostLink.h"

#include "core/JobState.h"
#include "core/Log.h"
#include "core/NameValueLines.h"
#include "core/ProgramFolder.h"
#include "core/TextHelpers.h"
#include "hostlink/DdeText.h"
#include "hostlink/ProgramStarter.h"

std::vector<std::string> ReportLines(const Report& report) {
  return {
      "PrgParam1=" + report.KommPrgParam,
      "KommVegrehajtva=" + AsciiUpper(report.KommVegrehajtva),
      "VisszakapottAzonosito1=" + report.VisszakapottAzonosito1,
      "VisszakapottErtek1=" + report.VisszakapottErtek1,
      "VisszakapottAzonosito2=" + report.VisszakapottAzonosito2,
      "VisszakapottErtek2=" + report.VisszakapottErtek2,
      "VisszakapottHibauzenet=" + report.VisszakapottHibauzenet,
  };
}

void ProcessReplyText(std::string_view lines, JobState& job, Log& log,
                      const std::function<void()>& armCloseTimer) {
  // The lines are looked up where they lie in the text, never copied.
  if (lines.empty()) return;
  // The host answers every instance of this program; a reply for another
  // job is not ours and leaves no trace.
  if (NameValue(lines, "PrgParam1") != job.NAVExeParameter1) return;
  log.add("A Tobrin progam válasza: \"" + NameValue(lines, "PrgUzenet") + "\" ");
  if (NameValue(lines, "PrgBezarodhat") == "1") {
    job.KuldesSikeresVolt = true;
    if (armCloseTimer) armCloseTimer();
  } else {
    job.KuldesSikeresVolt = false;
  }
}

void KaptottDDEUzenetFeldolgozo(const std::vector<std::string>& MsgStrings, JobState& job, Log& log,
                                const std::function<void()>& armCloseTimer) {
  std::string text;
  for (const std::string& line : MsgStrings) text += line + "\n";
  ProcessReplyText(text, job, log, armCloseTimer);
}

HostLink::HostLink(QDBusConnection bus, const std::string& service)
    : bus_(bus), codePage_(CodePage::system()), DdeServerConvNAVSzamla(service, bus) {
  DdeServerConvNAVSzamla.addTopic(kTopic, [this](const std::string& block) {
    // A real reply is a few hundred bytes; anybody on the session bus can
    // send a larger one. It is acknowledged like any other, but not read.
    if (block.size() > kLargestReply) {
      if (log_ != nullptr) {
        log_->add("A Tobrin progam túl nagy válaszát (" + std::to_string(block.size()) +
                  " bájt) a program nem olvasta be. ");
      }
      return;
    }
    DdeServerConvNAVSzamlaExecuteMacro(CfText(block, codePage_));
  });
}

HostLink::~HostLink() {
  if (DdeClientConvNAVSzamla) DdeClientConvNAVSzamla->disconnect();
}

std::string HostLink::OwnDdeServiceName() {
  std::string name = ProgramFileName();
  return name.substr(0, name.find('.'));
}

void HostLink::attach(JobState& job, Log& log, std::function<void()> armCloseTimer) {
  job_ = &job;
  log_ = &log;
  armCloseTimer_ = std::move(armCloseTimer);
}

void HostLink::DdeServerConvNAVSzamlaExecuteMacro(std::string_view Msg) {
  if (job_ == nullptr || log_ == nullptr) return;
  ProcessReplyText(Msg, *job_, *log_, armCloseTimer_);
}

bool HostLink::openLink() {
  if (DdeClientConvNAVSzamla) return true;
  DdeClientConvNAVSzamla = DdeConnect(kHostService, kTopic, bus_);
  if (!DdeClientConvNAVSzamla && StartProgram(kHostStartCommand, bus_)) {
    DdeClientConvNAVSzamla = DdeConnect(kHostService, kTopic, bus_);
  }
  return DdeClientConvNAVSzamla.has_value();
}

void HostLink::TobrinnakDDEUzenet(const Report& report) {
  if (log_ == nullptr) throw std::logic_error("The host link has no log attached");
  log_->add("Teljesített feladat küldése a Tobrin progamnak... ");
  std::vector<std::string> lines = ReportLines(report);
  if (!openLink()) {
    // Whoever reads the log file later must not take the report as delivered.
    log_->add("A teljesített feladatot nem sikerült elküldeni a Tobrin progamnak. ");
    return;
  }
  DdeClientConvNAVSzamla->executeAsync(CfTextBlock(lines, codePage_));
  log_->add("Teljesített feladat elküldve a Tobrin progamnak. Várakozás a válaszra... ");
}
