#pragma once

#include <QDBusConnection>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/CodePage.h"
#include "core/ReportSender.h"
#include "hostlink/DdeClient.h"
#include "hostlink/DdeServer.h"

class Log;
struct JobState;

// The program's link with the host over DDE: the report it sends as a client
// and the host's reply it receives as a server. It is made before the window
// (the service is reachable for the whole run) and attached to the job
// state, the log and the close timer once the window exists.
class HostLink : public ReportSender {
 public:
  static constexpr const char* kTopic = "DdeServerConvNAVSzamla";
  static constexpr const char* kHostService = "Tobrin";
  static constexpr const char* kHostStartCommand = "TobrinErp";
  // The largest reply block that is read (1 MiB).
  static constexpr std::size_t kLargestReply = std::size_t{1} << 20;

  // Registers the program's DDE service; throws DdeError when it cannot.
  explicit HostLink(QDBusConnection bus = QDBusConnection::sessionBus(),
                    const std::string& service = OwnDdeServiceName());
  ~HostLink() override;
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;

  // The executable's file name cut at its first ".".
  static std::string OwnDdeServiceName();

  const std::string& busName() const { return DdeServerConvNAVSzamla.busName(); }

  // Replies that arrive before this are not for anybody yet and are dropped.
  void attach(JobState& job, Log& log, std::function<void()> armCloseTimer);

  // The code page of the DDE messages; the system's by default.
  void setCodePage(CodePage codePage) { codePage_ = std::move(codePage); }

  // Sends the report without waiting for the host's acknowledgement; when
  // the host cannot be reached the report is silently not sent.
  void TobrinnakDDEUzenet(const Report& report) override;

  // Takes the reply's text (its lines as received, not yet split).
  void DdeServerConvNAVSzamlaExecuteMacro(std::string_view Msg);

  bool isLinkOpen() const { return DdeClientConvNAVSzamla.has_value(); }

 private:
  bool openLink();

  QDBusConnection bus_;
  CodePage codePage_;
  DdeServer DdeServerConvNAVSzamla;
  std::optional<DdeConversation> DdeClientConvNAVSzamla;

  JobState* job_ = nullptr;
  Log* log_ = nullptr;
  std::function<void()> armCloseTimer_;
};

// The seven name=value lines of the report, in their fixed order.
std::vector<std::string> ReportLines(const Report& report);

// Interprets the host's reply: when it names this job, logs the host's
// message and either allows closing (sets KuldesSikeresVolt and arms the
// close timer) or forbids it (clears the flag). `lines` is the reply's text,
// read where it lies; an empty text has no lines and is ignored.
void ProcessReplyText(std::string_view lines, JobState& job, Log& log,
                      const std::function<void()>& armCloseTimer);
// The same for a reply already split into lines.
void KaptottDDEUzenetFeldolgozo(const std::vector<std::string>& MsgStrings, JobState& job, Log& log,
                                const std::function<void()>& armCloseTimer);
