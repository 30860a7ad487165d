#include "hostlink/DdeServer.h"

#include <unistd.h>
#include <QByteArray>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QObject>
#include <QString>

#include <map>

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

// The object the bus calls. The topics are kept by their lower-case form,
// since DDE compares topic names without regard to case.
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
  std::map<std::string, ExecuteHandler> topics;

 public slots:
  bool Connect(const QString& topic) { return topics.count(key(topic)) > 0; }

  bool Execute(const QString& topic, const QByteArray& data) {
    auto served = topics.find(key(topic));
    if (served == topics.end()) return false;
    try {
      served->second(std::string(data.constData(), static_cast<std::size_t>(data.size())));
    } catch (...) {
      return false;
    }
    return true;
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
  static std::string key(const QString& topic) { return AsciiLower(topic.toStdString()); }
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
      adaptor_(std::make_unique<Adaptor>()) {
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
  if (!bus_.registerObject(kDdeObjectPath, adaptor_.get(), QDBusConnection::ExportAllSlots)) {
    daemon->unregisterService(QString::fromStdString(busName_));
    throw DdeError(dde_error::kSysError);
  }
}

DdeServer::~DdeServer() {
  bus_.unregisterObject(kDdeObjectPath);
  bus_.unregisterService(QString::fromStdString(busName_));
}

void DdeServer::addTopic(const std::string& topic, ExecuteHandler onExecute) {
  adaptor_->topics[AsciiLower(topic)] = std::move(onExecute);
}

#include "DdeServer.moc"
