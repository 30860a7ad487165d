#pragma once

#include <stdexcept>
#include <string>

// The DDE management library's error codes that the link can meet.
namespace dde_error {
inline constexpr unsigned kLowMemory = 0x4007;
inline constexpr unsigned kMemoryError = 0x4008;
inline constexpr unsigned kNoConversationEstablished = 0x400A;
inline constexpr unsigned kSysError = 0x400F;
}  // namespace dde_error

// The message the program shows for a DDE error code.
std::string DdeErrorText(unsigned code);

// The DDE instance could not be made: the program cannot start. what() is the
// text to show.
class DdeError : public std::runtime_error {
 public:
  explicit DdeError(unsigned code) : std::runtime_error(DdeErrorText(code)), code_(code) {}
  unsigned code() const { return code_; }

 private:
  unsigned code_;
};
