#pragma once

#include <functional>
#include <string>
#include <vector>

// The on-screen log: lines are only ever appended, each starting with the
// time prefix. The window listens to show new lines; the library and the
// tests read the lines directly.
class Log {
 public:
  using Listener = std::function<void(const std::string& line)>;

  // Appends the time prefix and the message. A message with line breaks
  // becomes several lines, as in a multi-line edit control; only the first
  // carries the prefix.
  void add(const std::string& message);
  // The same, taking over the message's text: a message of one line is not
  // copied (give it room for the time prefix to spare a reallocation).
  void add(std::string&& message);
  void clear();

  const std::vector<std::string>& lines() const { return lines_; }
  void setListener(Listener listener) { listener_ = std::move(listener); }

 private:
  void append(std::string line);

  std::vector<std::string> lines_;
  Listener listener_;
};

// Writes the log lines to `path`, each followed by CR LF, in the code page
// `codePage`, replacing the file atomically. Every failure is ignored: the
// caller never learns of it.
void WriteLogFile(const std::vector<std::string>& lines, const std::string& path,
                  const std::string& codePage) noexcept;
