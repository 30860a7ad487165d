#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/SpillFile.h"
#include "core/SpillableText.h"

// The on-screen log: lines are only ever appended, each starting with the
// time prefix. The window listens to show new lines; the library and the
// tests read the lines directly.
//
// A line of many megabytes (a whole invoice, a message of the service) waits
// in a spill file rather than in memory, with its start kept for the screen;
// where no spill file can be made, it stays in memory. Either way the line is
// kept whole.
class Log {
 public:
  // A line: `head()` is the whole line, or, for a line kept in the spill
  // file, its first kHeadBytes (more than a screen shows of a line).
  using Line = SpillableText;

  static constexpr std::size_t kHeadBytes = 8 * 1024;
  // A line that grows beyond this goes to the spill file.
  static constexpr std::size_t kLongestLineInMemory = 256 * 1024;

  using Listener = std::function<void(const Line& line)>;

  // Appends the time prefix and the message. A message with line breaks
  // becomes several lines, as in a multi-line edit control; only the first
  // carries the prefix.
  void add(const std::string& message);
  // The same, taking over the message's text: a short message of one line
  // is not copied (give it room for the time prefix to spare a
  // reallocation).
  void add(std::string&& message);
  // The same for a message given as pieces, which are never joined in
  // memory: a message around a value of megabytes costs no copy of it.
  void add(std::initializer_list<std::string_view> pieces);
  void clear();

  const std::vector<Line>& lines() const { return lines_; }
  // Hands the whole text of `line` to `piece`, in order. Throws
  // std::runtime_error when its spill file cannot be read.
  void read(const Line& line, const std::function<void(std::string_view)>& piece) const;
  // Every line's whole text, each joined in memory.
  std::vector<std::string> texts() const;

  void setListener(Listener listener) { listener_ = std::move(listener); }

 private:
  void addPieces(const std::string_view* pieces, std::size_t count);
  Line newLine();
  void finish(Line&& line);

  std::vector<Line> lines_;
  // Shared by the lines, which are built one after the other.
  std::shared_ptr<SpillFile> spill_ = std::make_shared<SpillFile>();
  Listener listener_;
};

// Writes the log's lines to `path`, each followed by CR LF, in the code page
// `codePage`, replacing the file atomically. Every failure is ignored: the
// caller never learns of it.
void WriteLogFile(const Log& log, const std::string& path, const std::string& codePage) noexcept;
