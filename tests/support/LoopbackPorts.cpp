/*
 * Gets loopback ports from the kernel by binding to port 0 and reading back the port it chose.
 * FreeLoopbackPort gives the port up again right away, while RefusingPort keeps the socket bound
 * without listening for as long as it lives.
 */
#include "support/LoopbackPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// Binds `fd` to a free loopback port and returns it.
int BindLoopback(int fd) {
  // The zeroed address leaves sin_port at 0, so bind lets the kernel pick a free port.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // A failed socket() arrives here as fd < 0 and ends in the same exception as a failed bind.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free loopback port");
  }
  return ntohs(address.sin_port);
}

}  // namespace

int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  try {
    int port = BindLoopback(fd);
    ::close(fd);
    return port;
  } catch (...) {
    if (fd >= 0) ::close(fd);
    throw;
  }
}

// The socket is never put into listening, so connections to the port are refused while it stays
// taken.
RefusingPort::RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
  try {
    port_ = BindLoopback(fd_);
  } catch (...) {
    if (fd_ >= 0) ::close(fd_);
    throw;
  }
}

// Closing the socket frees the port.
RefusingPort::~RefusingPort() { ::close(fd_); }
