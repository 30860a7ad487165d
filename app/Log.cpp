#include "app/Log.h"

#include "app/AtomicFile.h"
#include "app/CodePage.h"
#include "app/TextHelpers.h"

void Log::add(const std::string& message) {
  std::string current = LogDateTimeString(DateTime::now());
  for (std::size_t i = 0; i < message.size(); ++i) {
    char c = message[i];
    if (c == '\r' || c == '\n') {
      append(std::move(current));
      current.clear();
      if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
    } else {
      current += c;
    }
  }
  append(std::move(current));
}

void Log::clear() { lines_.clear(); }

void Log::append(std::string line) {
  lines_.push_back(std::move(line));
  if (listener_) listener_(lines_.back());
}

void writeLogFile(const std::vector<std::string>& lines, const std::string& path,
                  const std::string& codePage) noexcept {
  try {
    CodePage target(codePage);
    std::string bytes;
    for (const std::string& line : lines) {
      bytes += target.fromUtf8(line);
      bytes += "\r\n";
    }
    replaceFileAtomically(path, bytes);
  } catch (...) {
    // Writing the log file never fails towards its caller.
  }
}
