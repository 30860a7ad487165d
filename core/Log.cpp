#include "core/Log.h"

#include <algorithm>
#include <cstring>

#include "core/AtomicFile.h"
#include "core/CodePage.h"
#include "core/TextHelpers.h"

void Log::add(const std::string& message) {
  std::string_view piece = message;
  addPieces(&piece, 1);
}

void Log::add(std::string&& message) {
  // A short message of one line becomes the line itself, the prefix put in
  // front in place.
  if (message.size() > kLongestLineInMemory || message.find('\r') != std::string::npos ||
      message.find('\n') != std::string::npos) {
    add(static_cast<const std::string&>(message));
    return;
  }
  message.insert(0, LogDateTimeString(DateTime::now()));
  finish(Line(spill_, kLongestLineInMemory, kHeadBytes, std::move(message)));
}

void Log::add(std::initializer_list<std::string_view> pieces) {
  addPieces(pieces.begin(), pieces.size());
}

void Log::addPieces(const std::string_view* pieces, std::size_t count) {
  Line line = newLine();
  line.append(LogDateTimeString(DateTime::now()));
  // A line break is CR LF, CR or LF; CR LF may fall across two pieces.
  bool afterCarriageReturn = false;
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view piece = pieces[i];
    if (afterCarriageReturn && !piece.empty()) {
      if (piece.front() == '\n') piece.remove_prefix(1);
      afterCarriageReturn = false;
    }
    // One fast search for the next break, not a look at each character.
    for (std::size_t end; (end = piece.find_first_of("\r\n")) != std::string_view::npos;) {
      line.append(piece.substr(0, end));
      finish(std::move(line));
      line = newLine();
      bool carriageReturn = piece[end] == '\r';
      piece.remove_prefix(end + 1);
      if (carriageReturn) {
        if (piece.empty()) {
          afterCarriageReturn = true;
        } else if (piece.front() == '\n') {
          piece.remove_prefix(1);
        }
      }
    }
    line.append(piece);
  }
  finish(std::move(line));
}

Log::Line Log::newLine() { return Line(spill_, kLongestLineInMemory, kHeadBytes); }

void Log::finish(Line&& line) {
  lines_.push_back(std::move(line));
  if (listener_) listener_(lines_.back());
}

void Log::clear() { lines_.clear(); }

void Log::read(const Line& line, const std::function<void(std::string_view)>& piece) const {
  line.read(piece);
}

std::vector<std::string> Log::texts() const {
  std::vector<std::string> texts;
  texts.reserve(lines_.size());
  for (const Line& line : lines_) {
    std::string& text = texts.emplace_back();
    read(line, [&](std::string_view piece) { text.append(piece); });
  }
  return texts;
}

void WriteLogFile(const Log& log, const std::string& path, const std::string& codePage) noexcept {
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
      CodePage::PieceConverter converter(target, take);
      for (const Log::Line& line : log.lines()) {
        if (line.inMemory()) {
          target.fromUtf8InPieces(line.head(), take);
        } else {
          log.read(line, [&](std::string_view piece) { converter.feed(piece); });
          converter.finish();
        }
        take("\r\n");
      }
      WriteAll(fd, block, path);
    });
  } catch (...) {
    // Writing the log file never fails towards its caller.
  }
}
