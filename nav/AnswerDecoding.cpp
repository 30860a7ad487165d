/*
 * Decodes a service answer body to UTF-8 by choosing its encoding from the Content-Type header.
 * parseMediaType yields a lower-cased type and subtype and an optional charset. The XML type tests
 * and sniffXmlEncoding then choose between that charset, a fixed default and what the body
 * declares. decode converts with the choice and drops a leading byte-order mark.
 */
#include "nav/AnswerDecoding.h"

#include <optional>
#include <regex>
#include <stdexcept>

#include "app/CodePage.h"
#include "app/TextHelpers.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct MediaType {
  std::string type;
  std::string subtype;
  std::optional<std::string> charset;
};

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Parameter names are compared without letter case, and when charset appears more than once the
// last non-empty one wins; "text/XML; Charset=\"ISO-8859-2\"" gives text, xml and ISO-8859-2.
// Without a slash, type and subtype both stay empty.
MediaType parseMediaType(std::string_view contentType) {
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

bool isXmlType(const MediaType& media) {
  if (media.type == "application" &&
      (media.subtype == "xml" || media.subtype == "xml-external-parsed-entity" ||
       media.subtype == "xml-dtd")) {
    return true;
  }
  // Any type but text with a +xml subtype counts, so application/soap+xml does; an empty type,
  // from a header without a slash, never does.
  return !media.type.empty() && media.type != "text" && endsWith(media.subtype, "+xml");
}

bool isXmlTextType(const MediaType& media) {
  return media.type == "text" &&
         (media.subtype == "xml" || media.subtype == "xml-external-parsed-entity" ||
          endsWith(media.subtype, "+xml"));
}

// The encoding named by the byte-order mark, the layout of the first
// characters, or the XML declaration; UTF-8 when none names one.
std::string sniffXmlEncoding(std::string_view body) {
  auto startsWith = [&](std::string_view head) { return body.substr(0, head.size()) == head; };
  using namespace std::string_view_literals;
  if (startsWith("\xEF\xBB\xBF"sv)) return "UTF-8";
  // The four-byte UTF-32LE mark begins with the two-byte UTF-16LE one, so it has to be tested
  // first.
  if (startsWith("\xFF\xFE\x00\x00"sv)) return "UTF-32LE";
  if (startsWith("\x00\x00\xFE\xFF"sv)) return "UTF-32BE";
  if (startsWith("\xFF\xFE"sv) || startsWith("<\0?\0"sv)) return "UTF-16LE";
  if (startsWith("\xFE\xFF"sv) || startsWith("\0<\0?"sv)) return "UTF-16BE";
  if (!startsWith("<?xml")) return "UTF-8";
  std::size_t end = body.find("?>");
  if (end == std::string_view::npos) return "UTF-8";
  // Only the text before the first "?>" is searched, and the name needs whitespace before
  // "encoding"; <?xml version="1.0" encoding='ISO-8859-2'?> gives ISO-8859-2.
  static const std::regex encoding(R"(\sencoding\s*=\s*["']([A-Za-z][A-Za-z0-9._-]*)["'])");
  std::string declaration(body.substr(0, end));
  std::smatch match;
  if (std::regex_search(declaration, match, encoding)) return match[1].str();
  return "UTF-8";
}

std::string decode(std::string_view body, const std::string& encoding) {
  std::string text;
  try {
    text = CodePage(encoding).toUtf8(body);
  } catch (const std::runtime_error&) {
    // A character set iconv does not know: the answer is still XML from
    // the service, so read it as UTF-8 rather than lose it.
    text = sanitizeUtf8(body);
  }
  // Checked after conversion, so the UTF-8 text the caller gets does not start with the mark.
  if (std::string_view(text).substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.erase(0, kByteOrderMark.size());
  }
  return text;
}

}  // namespace

std::string DecodeAnswerBody(std::string_view contentType, std::string_view body) {
  MediaType media = parseMediaType(contentType);
  bool textType = media.type == "text";
  // XML types ignore any charset parameter and go by the body, as does any other non-text type
  // without one, an empty header included. For text types the charset wins; without one, text/xml
  // kinds fall back to US-ASCII and other text to ISO-8859-1.
  if (isXmlType(media) || (!textType && !media.charset)) {
    return decode(body, sniffXmlEncoding(body));
  }
  if (media.charset) return decode(body, *media.charset);
  return decode(body, isXmlTextType(media) ? "US-ASCII" : "ISO-8859-1");
}

bool IsHtmlMediaType(std::string_view contentType) {
  MediaType media = parseMediaType(contentType);
  return (media.type == "text" && media.subtype == "html") ||
         (media.type == "application" && media.subtype == "xhtml+xml");
}
