#include "core/Log.h"

#include <algorithm>
#include <cstring>

#include "core/AtomicFile.h"
#include "core/CodePage.h"
#include "core/TextHelpers.h"

// A line while its pieces arrive: in `text` until it grows too long, then in
// the spill file, with its start in `text`.
struct Log::Building {
  std::string text;
  std::uint64_t size = 0;
  std::optional<SpillFile::Range> spilled;
};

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
  Building line{std::move(message), 0, std::nullopt};
  line.size = line.text.size();
  finish(line);
}

void Log::add(std::initializer_list<std::string_view> pieces) {
  addPieces(pieces.begin(), pieces.size());
}

void Log::addPieces(const std::string_view* pieces, std::size_t count) {
  Building line;
  extend(line, LogDateTimeString(DateTime::now()));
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
      extend(line, piece.substr(0, end));
      finish(line);
      line = Building{};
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
    extend(line, piece);
  }
  finish(line);
}

void Log::extend(Building& line, std::string_view bytes) {
  if (bytes.empty()) return;
  if (!line.spilled && !spillRefused_ && line.text.size() + bytes.size() > kLongestLineInMemory) {
    try {
      line.spilled = spill_.append(line.text);
      line.text.resize(std::min(line.text.size(), kHeadBytes));
      line.text.shrink_to_fit();
    } catch (const std::exception&) {
      spillRefused_ = true;  // the line stays in memory, as every line after it
    }
  }
  if (line.spilled) {
    try {
      line.spilled->length += spill_.append(bytes).length;
      if (line.text.size() < kHeadBytes) line.text.append(bytes.substr(0, kHeadBytes - line.text.size()));
      line.size += bytes.size();
      return;
    } catch (const std::exception&) {
      // The spill file refuses now: what it holds of the line comes back.
      spillRefused_ = true;
      std::string whole;
      whole.reserve(static_cast<std::size_t>(line.size));
      spill_.read(*line.spilled, [&](std::string_view piece) { whole.append(piece); });
      line.text = std::move(whole);
      line.spilled.reset();
    }
  }
  line.text.append(bytes);
  line.size += bytes.size();
}

void Log::finish(Building& line) {
  Line done;
  done.head_ = std::move(line.text);
  done.size_ = line.size;
  done.spilled_ = line.spilled;
  lines_.push_back(std::move(done));
  if (listener_) listener_(lines_.back());
}

void Log::clear() { lines_.clear(); }

void Log::read(const Line& line, const std::function<void(std::string_view)>& piece) const {
  if (line.inMemory()) {
    piece(line.head_);
  } else {
    spill_.read(*line.spilled_, piece);
  }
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
