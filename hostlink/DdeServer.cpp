#include "hostlink/DdeServer.h"

#include <unistd.h>
#include <QByteArray>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <mutex>

#include "core/TextHelpers.h"
#include "core/Utf8.h"
#include "hostlink/DdeError.h"

std::string DdeBusNamePrefix(std::string_view service) {
  std::string name;
  for (char c : AsciiLower(service)) {
    // A character beyond ASCII becomes one '_', not one per byte.
    if (IsUtf8Continuation(c)) continue;
    bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    name += allowed ? c : '_';
  }
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) name.insert(0, "_");
  return "dde." + name + ".p";
}

std::string DdeBusName(std::string_view service, long long pid) {
  return DdeBusNamePrefix(service) + std::to_string(pid);
}

// The object the bus calls. It lives on the thread that reads and writes
// the bus connection (QtDBus serves every connection on a thread of its
// own), so that each call is answered, and its message let go, where the
// connection is served. libdbus stops reading a connection while the calls
// it has read but not let go pass 63 MB, and starts again from whichever
// thread lets the last of them go; were that the window's thread, QtDBus
// could not turn its reading back on, and a burst of large calls would leave
// the program deaf for the rest of its run. Connect and Request are answered
// here at once, whatever the window's thread is doing; the block of an
// Execute goes to the thread that made the server, and its answer comes
// back here to be sent.
//
// The topics are kept by their lower-case form, since DDE compares topic
// names without regard to case.
class DdeServer::Adaptor : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "dde.Conversation")
  Q_CLASSINFO("D-Bus Introspection",
              "  <interface name=\"dde.Conversation\">\n"
              "    <method name=\"Connect\">\n"
              "      <arg name=\"topic\" type=\"s\" direction=\"in\"/>\n"
              "      <arg name=\"accepted\" type=\"b\" direction=\"out\"/>\n"
              "    </method>\n"
              "    <method name=\"Execute\">\n"
              "      <arg name=\"topic\" type=\"s\" direction=\"in\"/>\n"
              "      <arg name=\"data\" type=\"ay\" direction=\"in\"/>\n"
              "      <arg name=\"processed\" type=\"b\" direction=\"out\"/>\n"
              "    </method>\n"
              "    <method name=\"Request\">\n"
              "      <arg name=\"topic\" type=\"s\" direction=\"in\"/>\n"
              "      <arg name=\"item\" type=\"s\" direction=\"in\"/>\n"
              "      <arg name=\"data\" type=\"ay\" direction=\"out\"/>\n"
              "    </method>\n"
              "  </interface>\n")

 public:
  // `owner` lives on the thread that made the server: the execute handlers
  // run there.
  explicit Adaptor(QObject* owner) : owner_(owner) {}

  // Calls whose block has not been answered yet are answered "not
  // processed": their handler will never run.
  ~Adaptor() override {
    for (auto& [id, call] : unanswered_) bus_.send(call.createReply(false));
    // The connection learns of a registered object's end through a blocking
    // call to its own thread, which is this one: it would wait for itself.
    // The object has been withdrawn before it goes, so nothing needs to
    // learn of it.
    disconnect(this, &QObject::destroyed, nullptr, nullptr);
  }

  void serveOn(QDBusConnection bus) { bus_ = std::move(bus); }

  void addTopic(const std::string& topic, ExecuteHandler onExecute) {
    std::lock_guard<std::mutex> lock(topicsMutex_);
    topics_[AsciiLower(topic)] = std::make_shared<ExecuteHandler>(std::move(onExecute));
  }

 public slots:
  bool Connect(const QString& topic) { return handlerOf(topic) != nullptr; }

  bool Execute(const QString& topic, const QByteArray& data) {
    std::shared_ptr<ExecuteHandler> handler = handlerOf(topic);
    if (handler == nullptr) return false;
    std::string block(data.constData(), static_cast<std::size_t>(data.size()));
    // A call from this program's own connection comes without a message of
    // the bus, and its caller waits until it is answered (it cannot wait for
    // a later answer): it is served at once, while its caller waits.
    if (message().service() == bus_.baseService()) return runHandler(*handler, block);

    // The answer waits for the handler; the call's message stays here, so
    // that it is let go on this thread.
    setDelayedReply(true);
    quint64 id = ++lastId_;
    unanswered_.emplace(id, message());
    QMetaObject::invokeMethod(
        owner_,
        [this, id, handler, block = std::move(block)] {
          bool processed = runHandler(*handler, block);
          QMetaObject::invokeMethod(
              this, [this, id, processed] { answer(id, processed); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return false;  // not sent: the delayed reply is
  }

  // Nothing in the program fills a server item, so every item of a served
  // topic is the empty text.
  QByteArray Request(const QString& topic, const QString& item) {
    Q_UNUSED(item);
    if (!Connect(topic)) {
      sendErrorReply(QStringLiteral("dde.Error.NoConversation"),
                     QStringLiteral("The topic is not served: ") + topic);
      return {};
    }
    return QByteArray(1, '\0');
  }

 private:
  // Whether the handler took the block: throwing means it could not.
  static bool runHandler(const ExecuteHandler& handler, const std::string& block) {
    try {
      handler(block);
      return true;
    } catch (...) {
      return false;
    }
  }

  std::shared_ptr<ExecuteHandler> handlerOf(const QString& topic) {
    std::lock_guard<std::mutex> lock(topicsMutex_);
    auto served = topics_.find(AsciiLower(topic.toStdString()));
    return served == topics_.end() ? nullptr : served->second;
  }

  void answer(quint64 id, bool processed) {
    auto call = unanswered_.find(id);
    if (call == unanswered_.end()) return;
    bus_.send(call->second.createReply(processed));
    unanswered_.erase(call);
  }

  QObject* owner_;
  QDBusConnection bus_{QString()};
  std::mutex topicsMutex_;
  std::map<std::string, std::shared_ptr<ExecuteHandler>> topics_;
  // Touched on the connection's thread only.
  quint64 lastId_ = 0;
  std::map<quint64, QDBusMessage> unanswered_;
};

namespace {

unsigned ErrorCodeOf(const QDBusError& error) {
  switch (error.type()) {
    case QDBusError::NoMemory:
      return dde_error::kMemoryError;
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
      return dde_error::kNoConversationEstablished;
    default:
      return dde_error::kSysError;
  }
}

}  // namespace

DdeServer::DdeServer(const std::string& service, QDBusConnection bus)
    : service_(service),
      busName_(DdeBusName(service, ::getpid())),
      bus_(std::move(bus)),
      owner_(std::make_unique<QObject>()) {
  if (!bus_.isConnected()) {
    QDBusError error = bus_.lastError();
    throw DdeError(error.type() == QDBusError::NoMemory ? dde_error::kMemoryError
                                                        : dde_error::kNoConversationEstablished);
  }
  QDBusConnectionInterface* daemon = bus_.interface();
  if (daemon == nullptr) throw DdeError(dde_error::kNoConversationEstablished);
  QDBusReply<QDBusConnectionInterface::RegisterServiceReply> registered = daemon->registerService(
      QString::fromStdString(busName_), QDBusConnectionInterface::DontQueueService,
      QDBusConnectionInterface::DontAllowReplacement);
  if (!registered.isValid()) throw DdeError(ErrorCodeOf(registered.error()));
  if (registered.value() != QDBusConnectionInterface::ServiceRegistered) {
    throw DdeError(dde_error::kSysError);
  }
  // The connection's own object lives on the thread that serves the
  // connection; the adaptor joins it there (see Adaptor).
  auto adaptor = std::make_unique<Adaptor>(owner_.get());
  adaptor->serveOn(bus_);
  adaptor->moveToThread(daemon->thread());
  if (!bus_.registerObject(kDdeObjectPath, adaptor.get(), QDBusConnection::ExportAllSlots)) {
    daemon->unregisterService(QString::fromStdString(busName_));
    throw DdeError(dde_error::kSysError);
  }
  adaptor_ = adaptor.release();
}

DdeServer::~DdeServer() {
  // Once the object is withdrawn no call reaches the adaptor any more, and
  // a call it was answering has been answered.
  bus_.unregisterObject(kDdeObjectPath);
  bus_.unregisterService(QString::fromStdString(busName_));
  // Blocks on their way to a handler are dropped with their owner; the
  // adaptor goes on its own thread, after the answers already on their way
  // to it, and answers the rest "not processed".
  owner_.reset();
  adaptor_->deleteLater();
}

void DdeServer::addTopic(const std::string& topic, ExecuteHandler onExecute) {
  adaptor_->addTopic(topic, std::move(onExecute));
}

#include "DdeServer.moc"
