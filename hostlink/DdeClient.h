#pragma once

#include <QDBusConnection>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A client conversation with one instance of a DDE service on one topic.
class DdeConversation {
 public:
  DdeConversation(QDBusConnection bus, std::string busName, std::string topic);

  const std::string& busName() const { return busName_; }
  const std::string& topic() const { return topic_; }
  bool isOpen() const { return open_; }

  // A block handed over a piece at a time: the function gives each piece,
  // in order, to the function it is given.
  using PieceSource = std::function<void(const std::function<void(std::string_view)>&)>;

  // Begins an execute transaction with `block` as the CF_TEXT block (the
  // caller adds the zero byte). The call returns once the block has left for
  // the bus; no acknowledgement is asked for. The block is built on the bus
  // message as its pieces come, so a block of megabytes is never held whole
  // beside the message. False when the conversation has ended, or the block
  // could not be sent (D-Bus carries at most 64 MiB in one array).
  bool executeAsync(const PieceSource& block);
  bool executeAsync(const std::string& data);

  // The same, waiting for the acknowledgement: true is DDE_FACK, false
  // DDE_FNOTPROCESSED; nullopt when the server does not answer.
  std::optional<bool> execute(const std::string& data,
                              std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // The CF_TEXT value of a server item, waiting for the answer; nullopt when
  // the server does not answer.
  std::optional<std::string> request(const std::string& item,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Over the bus a conversation holds nothing at the server's end, so ending
  // it only stops this side from using it.
  void disconnect() { open_ = false; }

 private:
  QDBusConnection bus_;
  std::string busName_;
  std::string topic_;
  bool open_ = true;
};

inline constexpr std::chrono::milliseconds kDdeConnectTimeout{1000};

// Connects to the first instance of `service` (ascending process id) that
// accepts `topic`; an empty service tries every DDE instance on the bus.
// nullopt when none accepts.
std::optional<DdeConversation> DdeConnect(const std::string& service, const std::string& topic,
                                          QDBusConnection bus = QDBusConnection::sessionBus(),
                                          std::chrono::milliseconds timeout = kDdeConnectTimeout);

// Every instance of `service` that accepts `topic`, in ascending process id.
std::vector<DdeConversation> DdeConnectList(const std::string& service, const std::string& topic,
                                            QDBusConnection bus = QDBusConnection::sessionBus(),
                                            std::chrono::milliseconds timeout = kDdeConnectTimeout);

// The bus names of the running instances of `service` (every DDE instance
// for an empty service), in ascending process id.
std::vector<std::string> DdeInstances(const std::string& service,
                                      QDBusConnection bus = QDBusConnection::sessionBus());
