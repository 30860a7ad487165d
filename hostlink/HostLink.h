#pragma once

#include <QDBusConnection>
#include <QObject>
#include <cstddef>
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

// What the host sent on the reply topic, read from its name=value lines.
struct HostReply {
  std::string PrgParam1;       // the job the reply is for
  std::string PrgUzenet;       // the host's message
  bool PrgBezarodhat = false;  // the host allows the program to close
  // A block larger than the link reads: only its size is known, and the
  // fields above are empty.
  std::size_t unreadBytes = 0;
};

// The program's link with the host over DDE: the report it sends as a client
// and the host's reply it receives as a server. It is made before the window
// (the service is reachable for the whole run); it keeps no state of the job
// and hands every reply to whoever listens to replyReceived.
class HostLink : public QObject, public ReportSender {
  Q_OBJECT

 public:
  static constexpr const char* kTopic = "DdeServerConvNAVSzamla";
  static constexpr const char* kHostService = "Tobrin";
  static constexpr const char* kHostStartCommand = "TobrinErp";
  // The largest reply block that is read (1 MiB).
  static constexpr std::size_t kLargestReply = std::size_t{1} << 20;

  // Registers the program's DDE service; throws DdeError when it cannot.
  explicit HostLink(QDBusConnection bus = QDBusConnection::sessionBus(),
                    const std::string& service = ownDdeServiceName());
  ~HostLink() override;
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;

  // The executable's file name cut at its first ".".
  static std::string ownDdeServiceName();

  const std::string& busName() const { return DdeServerConvNAVSzamla.busName(); }

  // The code page of the DDE messages; the system's by default.
  void setCodePage(CodePage codePage) { codePage_ = std::move(codePage); }

  // Sends the report without waiting for the host's acknowledgement; when
  // the host cannot be reached or the report cannot be sent, the log says
  // so.
  void TobrinnakDDEUzenet(Report report, Log& log) override;

  // Takes the reply's text (its lines as received, not yet split); a text
  // with lines becomes a replyReceived.
  void DdeServerConvNAVSzamlaExecuteMacro(std::string_view Msg);

  bool isLinkOpen() const { return DdeClientConvNAVSzamla.has_value(); }

 signals:
  // A reply arrived. Replies that arrive while nobody listens are
  // acknowledged and dropped.
  void replyReceived(const HostReply& reply);

 private:
  bool openLink();

  QDBusConnection bus_;
  CodePage codePage_;
  DdeServer DdeServerConvNAVSzamla;
  std::optional<DdeConversation> DdeClientConvNAVSzamla;
};

// Reads the reply's name=value lines where they lie in the text; an empty
// text has no lines and is no reply.
std::optional<HostReply> ProcessReplyText(std::string_view lines);

// The rule for a reply, applied by the window to its own job and log: a
// block too large to read is only logged; a reply naming another job leaves
// no trace; a reply naming this job logs the host's message and sets
// KuldesSikeresVolt to whether the host allows closing. Returns true when
// the close timer is to be armed.
bool KaptottDDEUzenetFeldolgozo(const HostReply& reply, JobState& job, Log& log);
