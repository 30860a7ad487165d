#include "hostlink/DdeClient.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <dbus/dbus.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "hostlink/DdeServer.h"

namespace {

QDBusMessage ConversationCall(const std::string& busName, const char* method) {
  return QDBusMessage::createMethodCall(QString::fromStdString(busName), kDdeObjectPath,
                                        kDdeInterface, QString::fromLatin1(method));
}

// The process id at the end of an instance's bus name, or -1 when the name
// does not end in one.
long long PidOf(const std::string& busName) {
  std::size_t p = busName.rfind(".p");
  if (p == std::string::npos || p + 2 == busName.size()) return -1;
  long long pid = 0;
  for (std::size_t i = p + 2; i < busName.size(); ++i) {
    char c = busName[i];
    if (c < '0' || c > '9' || pid > 1'000'000'000'000LL) return -1;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// Waits for the calls while still serving the calls that reach this
// program: two programs that connect to each other at
// the same moment (a host answering one run while another run connects to
// report) would otherwise each wait for the other until the timeout.
void WaitServing(const std::vector<QDBusPendingCall>& calls) {
  auto allFinished = [&calls] {
    return std::all_of(calls.begin(), calls.end(),
                       [](const QDBusPendingCall& call) { return call.isFinished(); });
  };
  if (allFinished() || QCoreApplication::instance() == nullptr) return;
  QEventLoop loop;
  std::vector<std::unique_ptr<QDBusPendingCallWatcher>> watchers;
  for (const QDBusPendingCall& call : calls) {
    watchers.push_back(std::make_unique<QDBusPendingCallWatcher>(call));
    QObject::connect(watchers.back().get(), &QDBusPendingCallWatcher::finished, &loop, [&] {
      if (allFinished()) loop.quit();
    });
  }
  // A call may have finished before its watcher was there.
  if (!allFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Asks every instance at once and then reads the answers in process-id
// order, so that a hung instance costs one timeout rather than one each.
std::vector<DdeConversation> Accepting(const std::string& service, const std::string& topic,
                                       QDBusConnection bus, std::chrono::milliseconds timeout,
                                       bool firstOnly) {
  std::vector<std::string> names = DdeInstances(service, bus);
  std::vector<QDBusPendingCall> calls;
  calls.reserve(names.size());
  for (const std::string& name : names) {
    QDBusMessage call = ConversationCall(name, "Connect");
    call << QString::fromStdString(topic);
    calls.push_back(bus.asyncCall(call, static_cast<int>(timeout.count())));
  }
  WaitServing(calls);
  std::vector<DdeConversation> conversations;
  for (std::size_t i = 0; i < names.size(); ++i) {
    QDBusPendingReply<bool> reply = calls[i];
    reply.waitForFinished();
    if (reply.isValid() && reply.value()) {
      conversations.emplace_back(bus, names[i], topic);
      if (firstOnly) break;
    }
  }
  return conversations;
}

struct ConnectionClose {
  void operator()(DBusConnection* connection) const {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
  }
};
using BusConnection = std::unique_ptr<DBusConnection, ConnectionClose>;

struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using BusMessage = std::unique_ptr<DBusMessage, MessageUnref>;

BusConnection PrivateSessionConnection() {
  DBusError error;
  dbus_error_init(&error);
  dbus_threads_init_default();
  BusConnection connection(dbus_bus_get_private(DBUS_BUS_SESSION, &error));
  dbus_error_free(&error);
  // A bus that goes away must not end the program.
  if (connection) dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
  return connection;
}

// The topic and the block's bytes, the array grown a piece at a time.
bool AppendExecuteArguments(DBusMessage* call, const std::string& topic,
                            const DdeConversation::PieceSource& block) {
  DBusMessageIter arguments;
  DBusMessageIter bytes;
  dbus_message_iter_init_append(call, &arguments);
  const char* topicText = topic.c_str();
  if (!dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &topicText) ||
      !dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "y", &bytes)) {
    return false;
  }
  std::uint64_t size = 0;
  bool appended = true;
  block([&](std::string_view piece) {
    size += piece.size();
    // Past the bus's array limit libdbus would refuse the message as a
    // programming error; it is refused here instead.
    if (!appended || size > DBUS_MAXIMUM_ARRAY_LENGTH) {
      appended = false;
      return;
    }
    const char* data = piece.data();
    appended = dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data,
                                                    static_cast<int>(piece.size()));
  });
  if (!appended) {
    dbus_message_iter_abandon_container(&arguments, &bytes);
    return false;
  }
  return dbus_message_iter_close_container(&arguments, &bytes);
}

}  // namespace

DdeConversation::DdeConversation(QDBusConnection bus, std::string busName, std::string topic)
    : bus_(std::move(bus)), busName_(std::move(busName)), topic_(std::move(topic)) {}

bool DdeConversation::executeAsync(const PieceSource& block) {
  if (!open_) return false;
  // Qt's D-Bus calls take the block whole and copy it into the message;
  // libdbus lets the array grow a piece at a time. The call goes over a
  // connection of its own to the same session bus, closed once it is sent.
  BusConnection connection = PrivateSessionConnection();
  if (!connection) return false;
  BusMessage call(dbus_message_new_method_call(busName_.c_str(), kDdeObjectPath, kDdeInterface,
                                               "Execute"));
  if (!call || !AppendExecuteArguments(call.get(), topic_, block)) return false;
  dbus_message_set_no_reply(call.get(), TRUE);
  if (!dbus_connection_send(connection.get(), call.get(), nullptr)) return false;
  dbus_connection_flush(connection.get());
  return dbus_connection_get_is_connected(connection.get());
}

bool DdeConversation::executeAsync(const std::string& data) {
  return executeAsync([&data](const std::function<void(std::string_view)>& piece) { piece(data); });
}

std::optional<bool> DdeConversation::execute(const std::string& data,
                                             std::chrono::milliseconds timeout) {
  if (!open_) return std::nullopt;
  QDBusMessage call = ConversationCall(busName_, "Execute");
  call << QString::fromStdString(topic_)
       << QByteArray(data.data(), static_cast<qsizetype>(data.size()));
  QDBusReply<bool> reply = bus_.call(call, QDBus::Block, static_cast<int>(timeout.count()));
  if (!reply.isValid()) return std::nullopt;
  return reply.value();
}

std::optional<std::string> DdeConversation::request(const std::string& item,
                                                    std::chrono::milliseconds timeout) {
  if (!open_) return std::nullopt;
  QDBusMessage call = ConversationCall(busName_, "Request");
  call << QString::fromStdString(topic_) << QString::fromStdString(item);
  QDBusReply<QByteArray> reply = bus_.call(call, QDBus::Block, static_cast<int>(timeout.count()));
  if (!reply.isValid()) return std::nullopt;
  return std::string(reply.value().constData(), static_cast<std::size_t>(reply.value().size()));
}

std::vector<std::string> DdeInstances(const std::string& service, QDBusConnection bus) {
  std::vector<std::pair<long long, std::string>> found;
  if (!bus.isConnected() || bus.interface() == nullptr) return {};
  QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
  if (!names.isValid()) return {};
  std::string prefix = service.empty() ? std::string("dde.") : DdeBusNamePrefix(service);
  for (const QString& qname : names.value()) {
    std::string name = qname.toStdString();
    if (name.rfind(prefix, 0) != 0) continue;
    // For one service the rest must be the process id alone, or "dde.a.p1"
    // would also count as an instance of a service "a.p".
    long long pid = PidOf(name);
    if (pid < 0) continue;
    if (!service.empty() &&
        name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
      continue;
    found.emplace_back(pid, name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> result;
  for (auto& [pid, name] : found) result.push_back(std::move(name));
  return result;
}

std::optional<DdeConversation> DdeConnect(const std::string& service, const std::string& topic,
                                          QDBusConnection bus, std::chrono::milliseconds timeout) {
  std::vector<DdeConversation> found = Accepting(service, topic, bus, timeout, true);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::vector<DdeConversation> DdeConnectList(const std::string& service, const std::string& topic,
                                            QDBusConnection bus,
                                            std::chrono::milliseconds timeout) {
  return Accepting(service, topic, bus, timeout, false);
}
