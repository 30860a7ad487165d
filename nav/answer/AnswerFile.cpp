/*
 * Stores the service's answer. StreamedAnswer parses the body while the transport delivers it.
 * StoreAnswer then either takes that parse or reads the pending file itself: in place when the
 * body is UTF-8 as sent, otherwise from a UTF-8 conversion. Both paths check UTF-8 in step with
 * the parser and keep only what AnswerShape names. A body found not to be UTF-8 falls back to the
 * converted path, and a converted body replaces the file's bytes before the file is committed.
 */
#include "nav/answer/AnswerFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/Utf8.h"
#include "nav/answer/AnswerDecoding.h"
#include "nav/answer/AnswerInterpretation.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The first 4096 bytes decide how a body is read: StreamedAnswer buffers until it has this many,
// and StoreAnswer reads this many from the file's start.
constexpr std::size_t kHeadBytes = 4096;

// Thrown from the parser's read callback to abandon an in-place parse; it is no
// std::runtime_error, so StoreAnswer's runtime_error handler does not take it.
struct NotUtf8 {};

// Reads at an absolute offset, so the file position never matters; a read interrupted by a signal
// is retried, and a result of 0 means the end of the file.
std::size_t ReadAt(int fd, char* buffer, std::size_t size, off_t offset) {
  for (;;) {
    ssize_t got = ::pread(fd, buffer, size, offset);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) {
      throw std::runtime_error(std::string("Cannot read the answer: ") + std::strerror(errno));
    }
  }
}

// Reads from offset 0 whatever was read from the descriptor before, so it can follow a failed
// in-place parse.
std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[65536];
  for (off_t at = 0;;) {
    std::size_t got = ReadAt(fd, buffer, sizeof buffer, at);
    if (got == 0) return bytes;
    bytes.append(buffer, got);
    at += static_cast<off_t>(got);
  }
}

// Parses the body where it lies, a piece at a time; throws NotUtf8 at the
// first byte that cannot be UTF-8, before the parser sees it.
XmlDocument ParseBodyFile(int fd) {
  char mark[3];
  off_t at = 0;
  // A leading byte-order mark is skipped by starting the reads at offset 3; a file shorter than 3
  // bytes is read from offset 0.
  if (ReadAt(fd, mark, 3, 0) == 3 && std::string_view(mark, 3) == kByteOrderMark) at = 3;
  Utf8Check check;
  XmlDocument document = XmlDocument::parsePruned(
      [&](char* buffer, std::size_t size) {
        std::size_t got = ReadAt(fd, buffer, size, at);
        at += static_cast<off_t>(got);
        if (!check.feed(std::string_view(buffer, got))) throw NotUtf8{};
        return got;
      },
      AnswerShape());
  // A body ending inside a multi-byte sequence passes every feed, so its end is checked once the
  // parser is done.
  if (!check.complete()) throw NotUtf8{};
  return document;
}

XmlDocument ParseText(std::string_view text) {
  std::size_t at = 0;
  return XmlDocument::parsePruned(
      [&](char* buffer, std::size_t size) {
        std::size_t n = std::min(size, text.size() - at);
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return n;
      },
      AnswerShape());
}

// The text with its XML declaration, if it has one, naming UTF-8.
std::string WithUtf8Declaration(std::string text) {
  // For example, in <?xml version="1.0" encoding='ISO-8859-1'?> the quotes after encoding bound
  // ISO-8859-1, which becomes UTF-8; an encoding word or quote found only after the first ?>
  // leaves the text unchanged.
  if (text.compare(0, 5, "<?xml") != 0) return text;
  std::size_t end = text.find("?>");
  std::size_t at = text.find("encoding", 5);
  if (end == std::string::npos || at == std::string::npos || at > end) return text;
  std::size_t open = text.find_first_of("\"'", at);
  if (open == std::string::npos || open > end) return text;
  std::size_t close = text.find(text[open], open + 1);
  if (close == std::string::npos || close > end) return text;
  return text.replace(open + 1, close - open - 1, "UTF-8");
}

void Overwrite(PendingFile& file, std::string_view bytes) {
  // Truncating and rewinding make the converted text the file's whole content, however long the
  // received bytes were.
  if (::ftruncate(file.fd(), 0) != 0 || ::lseek(file.fd(), 0, SEEK_SET) != 0) {
    throw std::runtime_error("Cannot write \"" + file.target() + "\": " + std::strerror(errno));
  }
  WriteAll(file.fd(), bytes, file.target());
}

void LogAnswerFile(const JobState& job, Log& log) {
  log.add("Visszakapott xml metése \"" + job.VisszakapottXmlFajlElerese + "\" néven. ");
}

}  // namespace

// Until kHeadBytes have come, pieces are only buffered, so a shorter body is never streamed and
// finish leaves it to StoreAnswer. A runtime_error is kept for finish to rethrow, while any other
// failure only gives up streaming.
void StreamedAnswer::take(long, const std::string& contentType, std::string_view piece) {
  try {
    if (state_ == State::Undecided) {
      head_.append(piece);
      if (head_.size() >= kHeadBytes) start(contentType);
    } else if (state_ == State::Parsing) {
      parse(piece);
    }
  } catch (const std::runtime_error& failure) {
    state_ = State::Failed;
    failure_ = failure.what();
    parser_.reset();
  } catch (...) {
    state_ = State::Left;
    parser_.reset();
  }
}

void StreamedAnswer::start(const std::string& contentType) {
  // A body that is not UTF-8 as sent is left for StoreAnswer to decode from the file.
  if (!IsUtf8AsSent(contentType, head_)) {
    state_ = State::Left;
    return;
  }
  state_ = State::Parsing;
  parser_.emplace(AnswerShape());
  std::string_view first = head_;
  // The mark reaches neither the parser nor the UTF-8 check, as in ParseBodyFile.
  if (first.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    first.remove_prefix(kByteOrderMark.size());
  }
  parse(first);
  head_.clear();
}

void StreamedAnswer::parse(std::string_view piece) {
  if (!check_.feed(piece)) {
    // Not what it said it was: decoded from the file, its faults replaced.
    state_ = State::Left;
    parser_.reset();
    return;
  }
  parser_->feed(piece);
}

std::optional<XmlDocument> StreamedAnswer::finish() {
  if (state_ == State::Failed) throw std::runtime_error(failure_);
  // There is no document when streaming never started, was given up, or ended inside a multi-byte
  // sequence; StoreAnswer then reads the file instead.
  if (state_ != State::Parsing || !check_.complete()) return std::nullopt;
  return parser_->finish();
}

bool StoreAnswer(PendingFile& body, const AnswerBody& info, const JobState& job,
                 ExchangeState& exchange, Log& log, StreamedAnswer* streamed) {
  // An error page is refused before anything is read, logged or stored.
  if (info.errorStatus && IsHtmlMediaType(info.contentType)) return false;
  std::string head(kHeadBytes, '\0');
  head.resize(ReadAt(body.fd(), head.data(), head.size(), 0));
  std::optional<std::string> converted;
  try {
    std::optional<XmlDocument> parsed;
    if (streamed != nullptr) parsed = streamed->finish();
    if (parsed) {
      exchange.XMLDocument_NAV = std::move(*parsed);
    } else if (IsUtf8AsSent(info.contentType, head)) {
      try {
        exchange.XMLDocument_NAV = ParseBodyFile(body.fd());
      } catch (const NotUtf8&) {
        // Not what it said it was: decoded as any other body, its faults
        // replaced.
        converted = WithUtf8Declaration(DecodeAnswerBody(info.contentType, ReadAll(body.fd())));
      }
    } else {
      converted = WithUtf8Declaration(DecodeAnswerBody(info.contentType, ReadAll(body.fd())));
    }
    if (converted) exchange.XMLDocument_NAV = ParseText(*converted);
  } catch (const std::runtime_error&) {
    // A parse failure under an error status means the body was no answer; under a 2xx status it
    // reaches the caller before anything is logged or written.
    if (info.errorStatus) return false;
    throw;
  }
  // Logged before the file is rewritten and committed, so a failure to put the file in place
  // throws after the log line.
  LogAnswerFile(job, log);
  if (converted) Overwrite(body, *converted);
  body.commit();
  return true;
}

void StoreAnswer(std::string_view VisszaKaptottUTF8String, const JobState& job,
                 ExchangeState& exchange, Log& log) {
  // Parsed before anything is logged or written, so a text that cannot be parsed leaves no file
  // behind.
  exchange.XMLDocument_NAV = ParseText(VisszaKaptottUTF8String);
  LogAnswerFile(job, log);
  ReplaceFileAtomically(job.answerPath,
                        WithUtf8Declaration(std::string(VisszaKaptottUTF8String)));
}
