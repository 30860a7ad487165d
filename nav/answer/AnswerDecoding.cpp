#include "nav/answer/AnswerDecoding.h"

#include <optional>
#include <stdexcept>

#include "core/CodePage.h"
#include "core/TextHelpers.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct MediaType {
  std::string type;
  std::string subtype;
  std::optional<std::string> charset;
};

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

MediaType ParseMediaType(std::string_view contentType) {
  MediaType media;
  std::size_t semicolon = contentType.find(';');
  std::string essence = AsciiLower(Trim(contentType.substr(0, semicolon)));
  std::size_t slash = essence.find('/');
  if (slash != std::string::npos) {
    media.type = Trim(essence.substr(0, slash));
    media.subtype = Trim(essence.substr(slash + 1));
  }
  while (semicolon != std::string_view::npos) {
    contentType.remove_prefix(semicolon + 1);
    semicolon = contentType.find(';');
    std::string_view parameter = contentType.substr(0, semicolon);
    std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (AsciiLower(Trim(parameter.substr(0, equals))) != "charset") continue;
    std::string value = Trim(parameter.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (!value.empty()) media.charset = value;
  }
  return media;
}

bool IsXmlType(const MediaType& media) {
  if (media.type == "application" &&
      (media.subtype == "xml" || media.subtype == "xml-external-parsed-entity" ||
       media.subtype == "xml-dtd")) {
    return true;
  }
  return !media.type.empty() && media.type != "text" && EndsWith(media.subtype, "+xml");
}

bool IsXmlTextType(const MediaType& media) {
  return media.type == "text" &&
         (media.subtype == "xml" || media.subtype == "xml-external-parsed-entity" ||
          EndsWith(media.subtype, "+xml"));
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The name in `= "name"` at the start of `rest` (blanks around the "=",
// either quote), or nothing. A plain scan: an answer may carry a declaration
// of any length, and a backtracking matcher recurses once per character.
std::optional<std::string> EncodingValue(std::string_view rest) {
  std::size_t i = 0;
  auto skipSpace = [&] {
    while (i < rest.size() && IsXmlSpace(rest[i])) ++i;
  };
  auto isQuote = [&] { return i < rest.size() && (rest[i] == '"' || rest[i] == '\''); };
  skipSpace();
  if (i == rest.size() || rest[i] != '=') return std::nullopt;
  ++i;
  skipSpace();
  if (!isQuote()) return std::nullopt;
  std::size_t start = ++i;
  if (i == rest.size() || !IsAsciiLetter(rest[i])) return std::nullopt;
  while (i < rest.size() && (IsAsciiLetter(rest[i]) || (rest[i] >= '0' && rest[i] <= '9') ||
                             rest[i] == '.' || rest[i] == '_' || rest[i] == '-')) {
    ++i;
  }
  if (!isQuote()) return std::nullopt;
  return std::string(rest.substr(start, i - start));
}

// The encoding the XML declaration at the start of `body` names (after a
// UTF-8 byte-order mark), if it names one.
std::optional<std::string> DeclaredEncoding(std::string_view body) {
  if (body.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    body.remove_prefix(kByteOrderMark.size());
  }
  if (body.substr(0, 5) != "<?xml") return std::nullopt;
  std::size_t end = body.find("?>");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view declaration = body.substr(0, end);
  for (std::size_t at = declaration.find("encoding"); at != std::string_view::npos;
       at = declaration.find("encoding", at + 1)) {
    if (at > 0 && IsXmlSpace(declaration[at - 1])) {
      if (std::optional<std::string> name = EncodingValue(declaration.substr(at + 8))) {
        return name;
      }
    }
  }
  return std::nullopt;
}

// The encoding named by the byte-order mark, the layout of the first
// characters, or the XML declaration; UTF-8 when none names one.
std::string SniffXmlEncoding(std::string_view body) {
  auto startsWith = [&](std::string_view head) { return body.substr(0, head.size()) == head; };
  using namespace std::string_view_literals;
  if (startsWith("\xEF\xBB\xBF"sv)) return "UTF-8";
  if (startsWith("\xFF\xFE\x00\x00"sv)) return "UTF-32LE";
  if (startsWith("\x00\x00\xFE\xFF"sv)) return "UTF-32BE";
  if (startsWith("\xFF\xFE"sv) || startsWith("<\0?\0"sv)) return "UTF-16LE";
  if (startsWith("\xFE\xFF"sv) || startsWith("\0<\0?"sv)) return "UTF-16BE";
  return DeclaredEncoding(body).value_or("UTF-8");
}

// The encoding the body is read in, by the rules of its media type.
std::string BodyEncoding(std::string_view contentType, std::string_view body) {
  MediaType media = ParseMediaType(contentType);
  bool textType = media.type == "text";
  // The XML text types without a charset are read as XML is, as the current
  // XML media-type rules say: the older US-ASCII default loses every
  // Hungarian letter.
  if (IsXmlType(media) || (!media.charset && (!textType || IsXmlTextType(media)))) {
    return SniffXmlEncoding(body);
  }
  return media.charset.value_or("ISO-8859-1");
}

bool IsUtf8Name(std::string_view encoding) {
  std::string name = AsciiLower(encoding);
  return name == "utf-8" || name == "utf8";
}

std::string Decode(std::string_view body, const std::string& encoding) {
  std::string text;
  try {
    text = CodePage(encoding).toUtf8(body);
  } catch (const std::runtime_error&) {
    // A character set iconv does not know: the answer is still XML from
    // the service, so read it as UTF-8 rather than lose it.
    text = SanitizeUtf8(body);
  }
  if (std::string_view(text).substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.erase(0, kByteOrderMark.size());
  }
  return text;
}

}  // namespace

std::string DecodeAnswerBody(std::string_view contentType, std::string_view body) {
  return Decode(body, BodyEncoding(contentType, body));
}

bool IsUtf8AsSent(std::string_view contentType, std::string_view bodyStart) {
  std::optional<std::string> declared = DeclaredEncoding(bodyStart);
  return IsUtf8Name(BodyEncoding(contentType, bodyStart)) && (!declared || IsUtf8Name(*declared));
}

bool IsHtmlMediaType(std::string_view contentType) {
  MediaType media = ParseMediaType(contentType);
  return (media.type == "text" && media.subtype == "html") ||
         (media.type == "application" && media.subtype == "xhtml+xml");
}
