/*
 * Checks how DecodeAnswerBody turns a response body into UTF-8 text according to its Content-Type
 * value, and how IsHtmlMediaType recognises HTML pages. The rows fix an order of precedence. For
 * XML media types, and for text/xml-like types without a charset, a byte-order mark decides first
 * and is dropped, then the encoding declaration, then UTF-8. A charset on text/xml overrides the
 * declaration, other text without a charset is ISO-8859-1, and an empty or non-text type is read
 * as XML. An unknown or over-long encoding name falls back to UTF-8, and bytes that are not valid
 * UTF-8 are replaced one by one.
 */
#include "nav/answer/AnswerDecoding.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// One row: a label for failures, the Content-Type value, the raw body bytes and the text expected
// back.
struct DecodingCase {
  const char* name;
  const char* contentType;
  std::string body;
  std::string text;
};

// "ő" is F5 in ISO-8859-2, C5 91 in UTF-8; F5 in ISO-8859-1 is "õ".
const std::string kUtf8Declared = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>ő</a>";
// The text of kLatin2AsUtf8 in the encoding its declaration names; it decodes correctly only when
// that declaration is obeyed.
const std::string kLatin2Declared = "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a>\xF5</a>";
// What kLatin2Declared must decode to: the declaration stays as it was written, and only the
// content is re-encoded.
const std::string kLatin2AsUtf8 = "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a>ő</a>";
// The encoding name is an X followed by 1 << 20 = 1,048,576 letters. The expected text is the
// input itself, so such a name counts as unknown and the body is read as UTF-8.
const std::string kLongEncodingName =
    "<?xml version=\"1.0\" encoding=\"X" + std::string(1 << 20, 'a') + "\"?><a>ő</a>";

// F4 90 80 80 would be U+110000; every byte of it is replaced.
const std::string kBeyondUnicode = "<a>\xF4\x90\x80\x80</a>";
// Four replacement sequences, one for each byte of kBeyondUnicode.
const std::string kBeyondUnicodeReplaced =
    "<a>\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD</a>";

}  // namespace

TEST(AnswerDecoding, FollowsTheRulesOfTheMediaType) {
  // Bodies with the s suffix are std::string literals, so the zero bytes inside the UTF-16 cases
  // are kept instead of ending the string.
  std::vector<DecodingCase> cases = {
      {"XML type, UTF-8 declared", "application/xml", kUtf8Declared, kUtf8Declared},
      {"XML type, the declaration wins over the charset", "application/xml;charset=UTF-8",
       kLatin2Declared, kLatin2AsUtf8},
      {"XML type without a declaration is UTF-8", "application/xml", "<a>ő</a>", "<a>ő</a>"},
      {"XML type, byte-order mark removed", "application/xml; charset=\"utf-8\"",
       "\xEF\xBB\xBF<a>ő</a>", "<a>ő</a>"},
      {"+xml subtype, UTF-16 with a byte-order mark", "application/soap+xml",
       "\xFF\xFE<\0a\0>\0\x51\x01<\0/\0a\0>\0"s, "<a>ő</a>"},
      {"+xml subtype, UTF-16 without a mark", "application/problem+xml",
       "<\0?\0x\0m\0l\0 \0v\0e\0r\0s\0i\0o\0n\0=\0'\0\x31\0.\0\x30\0'\0?\0>\0<\0a\0/\0>\0"s,
       "<?xml version='1.0'?><a/>"},
      {"text/xml without a charset is read as XML: UTF-8", "text/xml", "<a>ő</a>", "<a>ő</a>"},
      {"text/xml without a charset follows the declaration", "text/xml", kLatin2Declared,
       kLatin2AsUtf8},
      {"text/xml-external-parsed-entity without a charset, byte-order mark removed",
       "text/xml-external-parsed-entity", "\xEF\xBB\xBF<a>ő</a>", "<a>ő</a>"},
      {"text +xml subtype without a charset, UTF-16 with a byte-order mark", "text/soap+xml",
       "\xFF\xFE<\0a\0>\0\x51\x01<\0/\0a\0>\0"s, "<a>ő</a>"},
      {"text/plain without a charset stays ISO-8859-1", "text/plain", kUtf8Declared,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\x85\xC2\x91</a>"},
      {"text/xml with a charset follows it, not the declaration", "text/xml; charset=ISO-8859-2",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xF5</a>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>ő</a>"},
      {"other text without a charset is ISO-8859-1", "text/html", "<p>\xF5</p>", "<p>õ</p>"},
      {"charset parameter in any case", "Text/HTML; Charset=UTF-8", "<p>ő</p>", "<p>ő</p>"},
      {"no media type: as XML", "", kLatin2Declared, kLatin2AsUtf8},
      {"neither XML nor text, no charset: as XML", "application/octet-stream", kUtf8Declared,
       kUtf8Declared},
      {"unknown charset: read as UTF-8", "text/plain; charset=x-no-such-set", "ő", "ő"},
      {"empty body", "application/xml", "", ""},
      {"blanks and the other quote around the encoding", "application/xml",
       "<?xml version='1.0'\n encoding = 'ISO-8859-2' ?><a>\xF5</a>",
       "<?xml version='1.0'\n encoding = 'ISO-8859-2' ?><a>ő</a>"},
      {"an attribute merely ending in \"encoding\" names none", "application/xml",
       "<?xml version=\"1.0\" xencoding=\"ISO-8859-2\"?><a>ő</a>",
       "<?xml version=\"1.0\" xencoding=\"ISO-8859-2\"?><a>ő</a>"},
      {"a megabyte-long encoding name: unknown, read as UTF-8", "application/xml",
       kLongEncodingName, kLongEncodingName},
      // iconv knows UTF-8 under other names too, and passes code points
      // above U+10FFFF through under them.
      {"another name for UTF-8 in the charset", "text/xml; charset=ISO-IR-193", kBeyondUnicode,
       kBeyondUnicodeReplaced},
      {"a name iconv tidies to UTF8",
       "text/xml; charset=UTF\x01"
       "8",
       kBeyondUnicode, kBeyondUnicodeReplaced},
      {"another name for UTF-8 in the declaration", "application/xml",
       "<?xml version='1.0' encoding='ISO-IR-193'?>" + kBeyondUnicode,
       "<?xml version='1.0' encoding='ISO-IR-193'?>" + kBeyondUnicodeReplaced},
      {"the same bytes labelled UTF-8", "text/xml; charset=UTF-8", kBeyondUnicode,
       kBeyondUnicodeReplaced},
  };
  // The name labels a failing row, and EXPECT_EQ lets the loop go on, so a single run reports
  // every mismatch.
  for (const DecodingCase& c : cases) {
    EXPECT_EQ(DecodeAnswerBody(c.contentType, c.body), c.text) << c.name;
  }
}

// HTML means text/html, in any letter case and with parameters, or application/xhtml+xml; XML
// types and an empty type do not count.
TEST(AnswerDecoding, TellsHtmlPagesApart) {
  EXPECT_TRUE(IsHtmlMediaType("text/html"));
  EXPECT_TRUE(IsHtmlMediaType("Text/HTML; charset=utf-8"));
  EXPECT_TRUE(IsHtmlMediaType("application/xhtml+xml"));
  EXPECT_FALSE(IsHtmlMediaType("application/xml"));
  EXPECT_FALSE(IsHtmlMediaType("text/xml"));
  EXPECT_FALSE(IsHtmlMediaType(""));
}
