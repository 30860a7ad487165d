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
constexpr std::size_t kHeadBytes = 4096;

struct NotUtf8 {};

std::size_t ReadAt(int fd, char* buffer, std::size_t size, off_t offset) {
  for (;;) {
    ssize_t got = ::pread(fd, buffer, size, offset);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) {
      throw std::runtime_error(std::string("Cannot read the answer: ") + std::strerror(errno));
    }
  }
}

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
  if (::ftruncate(file.fd(), 0) != 0 || ::lseek(file.fd(), 0, SEEK_SET) != 0) {
    throw std::runtime_error("Cannot write \"" + file.target() + "\": " + std::strerror(errno));
  }
  WriteAll(file.fd(), bytes, file.target());
}

void LogAnswerFile(const JobState& job, Log& log) {
  log.add("Visszakapott xml metése \"" + job.VisszakapottXmlFajlElerese + "\" néven. ");
}

}  // namespace

bool StoreAnswer(PendingFile& body, const AnswerBody& info, const JobState& job,
                 ExchangeState& exchange, Log& log) {
  if (info.errorStatus && IsHtmlMediaType(info.contentType)) return false;
  std::string head(kHeadBytes, '\0');
  head.resize(ReadAt(body.fd(), head.data(), head.size(), 0));
  std::optional<std::string> converted;
  try {
    if (IsUtf8AsSent(info.contentType, head)) {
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
    if (info.errorStatus) return false;
    throw;
  }
  LogAnswerFile(job, log);
  if (converted) Overwrite(body, *converted);
  body.commit();
  return true;
}

void StoreAnswer(std::string_view VisszaKaptottUTF8String, const JobState& job,
                 ExchangeState& exchange, Log& log) {
  exchange.XMLDocument_NAV = ParseText(VisszaKaptottUTF8String);
  LogAnswerFile(job, log);
  ReplaceFileAtomically(job.answerPath,
                        WithUtf8Declaration(std::string(VisszaKaptottUTF8String)));
}
