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
#include <algorithm>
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

}  // namespace

DdeConversation::DdeConversation(QDBusConnection bus, std::string busName, std::string topic)
    : bus_(std::move(bus)), busName_(std::move(busName)), topic_(std::move(topic)) {}

bool DdeConversation::executeAsync(const std::string& data) {
  if (!open_) return false;
  QDBusMessage call = ConversationCall(busName_, "Execute");
  call << QString::fromStdString(topic_)
       << QByteArray(data.data(), static_cast<qsizetype>(data.size()));
  // The pending call is dropped: the acknowledgement is read by the bus
  // connection and thrown away.
  QDBusPendingCall pending = bus_.asyncCall(call);
  return !pending.isError();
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
