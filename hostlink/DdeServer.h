#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// DDE carried over the D-Bus session bus: every instance of a DDE service
// owns the bus name "dde.<s>.p<pid>" and serves the object below.
inline constexpr const char* kDdeObjectPath = "/dde";
inline constexpr const char* kDdeInterface = "dde.Conversation";

// "dde.<s>.p": the service in lower case with every character other than
// a-z, 0-9 and '_' turned into '_', and '_' in front of a leading digit.
std::string DdeBusNamePrefix(std::string_view service);

// The bus name of the instance of `service` in process `pid`.
std::string DdeBusName(std::string_view service, long long pid);

// This process's DDE instance as a server of one service. The service is
// registered when the object is made and withdrawn when it goes.
class DdeServer {
 public:
  // Receives the data of an execute transaction as it came: the CF_TEXT
  // block, the text in the sender's code page before its first zero byte
  // (see CfTextLines). Throwing means the data could not be read, and the
  // transaction is answered DDE_FNOTPROCESSED.
  using ExecuteHandler = std::function<void(const std::string& block)>;

  // Throws DdeError when there is no session bus or the bus refuses the name.
  explicit DdeServer(const std::string& service,
                     QDBusConnection bus = QDBusConnection::sessionBus());
  ~DdeServer();
  DdeServer(const DdeServer&) = delete;
  DdeServer& operator=(const DdeServer&) = delete;

  const std::string& service() const { return service_; }
  const std::string& busName() const { return busName_; }

  // Accepts conversations on `topic` (letter case ignored) and hands their
  // execute data to `onExecute`, which runs on the thread that made the
  // server, from its event loop; the call is answered when it returns.
  // Connect and Request are answered on the bus connection's own thread,
  // also while the thread that made the server is busy.
  void addTopic(const std::string& topic, ExecuteHandler onExecute);

  class Adaptor;

 private:
  std::string service_;
  std::string busName_;
  QDBusConnection bus_;
  // Lives on the thread that made the server: the handlers run through it.
  std::unique_ptr<QObject> owner_;
  // Lives on the connection's thread and is deleted there.
  Adaptor* adaptor_ = nullptr;
};
