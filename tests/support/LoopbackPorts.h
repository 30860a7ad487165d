#pragma once

// A loopback port that was free a moment ago: bound, read and closed. Good
// where nothing listens (a connection there is refused) or for a program
// that binds it itself (another one may take it first).
int FreeLoopbackPort();

// A loopback port where nothing listens for as long as the object lives:
// bound but not listening, so connections are refused and no other process
// can take the port meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};
