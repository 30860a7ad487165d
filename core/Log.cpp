#include "core/Log.h"

#include <algorithm>

#include "core/AtomicFile.h"
#include "core/CodePage.h"
#include "core/TextHelpers.h"

void Log::add(const std::string& message) {
  // A line may be many megabytes (a whole invoice), so it is copied in
  // pieces between line breaks, found with one fast search per kind of
  // break, not character by character.
  std::string current = LogDateTimeString(DateTime::now());
  std::size_t from = 0;
  std::size_t cr = message.find('\r');
  std::size_t lf = message.find('\n');
  for (std::size_t end; (end = std::min(cr, lf)) != std::string::npos;) {
    current.append(message, from, end - from);
    append(std::move(current));
    current.clear();
    from = end + (message.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    if (cr < from) cr = message.find('\r', from);
    if (lf < from) lf = message.find('\n', from);
  }
  current.reserve(current.size() + message.size() - from);
  current.append(message, from, std::string::npos);
  append(std::move(current));
}

void Log::add(std::string&& message) {
  // A message of one line becomes the line itself, the prefix put in front
  // in place: a line of many megabytes is not copied a second time.
  if (message.find('\r') != std::string::npos || message.find('\n') != std::string::npos) {
    add(static_cast<const std::string&>(message));
    return;
  }
  message.insert(0, LogDateTimeString(DateTime::now()));
  append(std::move(message));
}

void Log::clear() { lines_.clear(); }

void Log::append(std::string line) {
  lines_.push_back(std::move(line));
  if (listener_) listener_(lines_.back());
}

void WriteLogFile(const std::vector<std::string>& lines, const std::string& path,
                  const std::string& codePage) noexcept {
  try {
    CodePage target(codePage);
    // Written in blocks as the lines are converted: a log that holds a
    // whole invoice is not held a second time.
    constexpr std::size_t kBlock = 1 << 20;
    ReplaceFileAtomically(path, [&](int fd) {
      std::string block;
      auto take = [&](std::string_view piece) {
        if (block.size() + piece.size() > kBlock) {
          WriteAll(fd, block, path);
          block.clear();
        }
        if (piece.size() > kBlock) {
          WriteAll(fd, piece, path);
        } else {
          block += piece;
        }
      };
      for (const std::string& line : lines) {
        target.fromUtf8InPieces(line, take);
        take("\r\n");
      }
      WriteAll(fd, block, path);
    });
  } catch (...) {
    // Writing the log file never fails towards its caller.
  }
}
