/*
 * Tests the pruned XML parse and the AttributeLimit scanner. The pruned parse keeps the text of
 * the elements a PruneRule names, plus the elements it must keep even when empty, and drops every
 * element left empty. The scanner refuses a start tag with too many attributes. Documents arrive
 * in small pieces, either through a read callback (ParsePruned) or through PrunedParser::feed
 * followed by finish (FeedPruned), so that tags are split across pieces. Kept texts over a
 * megabyte go to one spill file per document, in the folder that TemporaryFolderSetTo redirects
 * and OpenFilesIn inspects. The tests check that texts read back whole, that the file leaves with
 * its document, that texts stay in memory when no file works, that strictness matches the whole
 * parse, and that peak memory stays bounded.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/SpillFile.h"
#include "support/FileSizeLimit.h"
#include "support/ProcessMemory.h"
#include "support/TempFolder.h"
#include "xml/AttributeLimit.h"
#include "xml/XmlDocument.h"
#include "xml/XmlNodeSearch.h"
#include "xml/XmlText.h"

namespace {

// Reads `text` in pieces of `piece` bytes, as a file is read.
XmlDocument ParsePruned(const std::string& text, const XmlDocument::PruneRule& rule,
                        std::size_t piece = 7) {
  // at is shared by all calls. Each call copies the smallest of the buffer size, the piece size
  // and what remains, and returns 0 at the end of the text.
  std::size_t at = 0;
  return XmlDocument::parsePruned(
      [&](char* buffer, std::size_t size) {
        std::size_t n = std::min({size, piece, text.size() - at});
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return n;
      },
      rule);
}

// StartTag(2) gives <a a0="1" a1="1"/>.
std::string StartTag(std::size_t attributes) {
  std::string tag = "<a";
  for (std::size_t i = 0; i < attributes; ++i) tag += " a" + std::to_string(i) + "=\"1\"";
  return tag + "/>";
}

TEST(AttributeLimit, CountsTheAttributesOfEachStartTagOnly) {
  struct Case {
    const char* name;
    std::string document;
    bool refused;
  };
  // many has exactly kMaxAttributes attributes and tooMany has one more. equalsSigns holds one '='
  // more than the limit, to show that an '=' outside an attribute list is not counted.
  const std::string many = StartTag(AttributeLimit::kMaxAttributes);
  const std::string tooMany = StartTag(AttributeLimit::kMaxAttributes + 1);
  const std::string equalsSigns(AttributeLimit::kMaxAttributes + 1, '=');
  // The three-dash case checks that "--->" ends the comment, so that the oversized tag after it is
  // counted.
  const Case cases[] = {
      {"the limit itself", "<r>" + many + "</r>", false},
      {"one over the limit", "<r>" + tooMany + "</r>", true},
      {"the count starts again at each tag", "<r>" + many + many + "</r>", false},
      {"signs inside a quoted value", "<r a=\"" + equalsSigns + ">\"/>", false},
      {"signs in text", "<r>" + equalsSigns + "</r>", false},
      {"signs in a comment", "<r><!-- <a " + equalsSigns + " --></r>", false},
      {"signs in a CDATA section", "<r><![CDATA[<a " + equalsSigns + "]]></r>", false},
      {"signs in an instruction", "<r><?pi " + equalsSigns + " ?></r>", false},
      {"a comment closed by three dashes", "<r><!-- x --->" + tooMany + "</r>", true},
  };
  for (const Case& c : cases) {
    // Each document is scanned in 1-byte pieces, 5-byte pieces and whole, so the scanner must
    // carry its state across scan calls. Each run gets a fresh limit.
    for (std::size_t piece : {std::size_t(1), std::size_t(5), c.document.size()}) {
      AttributeLimit limit;
      auto scan = [&] {
        for (std::size_t at = 0; at < c.document.size(); at += piece) {
          limit.scan(std::string_view(c.document).substr(at, piece));
        }
      };
      if (c.refused) {
        EXPECT_THROW(scan(), std::runtime_error) << c.name << ", pieces of " << piece;
      } else {
        EXPECT_NO_THROW(scan()) << c.name << ", pieces of " << piece;
      }
    }
  }
}

// The first list names the elements whose text is kept, matched regardless of case, as FuncCode
// shows. The second list names the elements kept even when empty.
const XmlDocument::PruneRule kRule{{"funccode", "message"}, {"entry"}};

TEST(PrunedParse, KeepsTheTextOfTheNamedElementsAndTheStructure) {
  XmlDocument document = ParsePruned(
      "<ns2:Answer xmlns:ns2=\"urn:a\"><ns2:result><ns2:FuncCode>OK</ns2:FuncCode>"
      "<message>two words</message></ns2:result>"
      "<original>" + std::string(100000, 'Q') + "</original>"
      "<list><entry/><other/><entry>x</entry></list></ns2:Answer>",
      kRule);
  xmlNode* root = document.documentElement();
  EXPECT_EQ(ElementText(RecursiveFindNode(root, "ns2:funcCode")), "OK");
  EXPECT_EQ(ElementText(RecursiveFindNode(root, "message")), "two words");
  // original loses its 100000-byte text and is left empty. It is not in the second list, so it is
  // dropped.
  EXPECT_EQ(RecursiveFindNode(root, "original"), nullptr)
      << "an element left empty once its text is dropped is dropped";
  xmlNode* list = RecursiveFindNode(root, "list");
  ASSERT_NE(list, nullptr);
  int entries = 0;
  for (xmlNode* child = list->children; child; child = child->next) {
    // other is dropped. Both entries stay: the empty one through the second list, the other
    // through its child text.
    EXPECT_EQ(NodeName(child), "entry") << "the empty element of no kept name is dropped";
    ++entries;
  }
  EXPECT_EQ(entries, 2);
}

// A kept text longer than this is set aside in a temporary file.
constexpr std::size_t kSpilled = 1 << 20;

// Feeds `text` to the streamed parse in pieces of `piece` bytes.
XmlDocument FeedPruned(const std::string& text, const XmlDocument::PruneRule& rule,
                       std::size_t piece) {
  XmlDocument::PrunedParser parser(rule);
  for (std::size_t at = 0; at < text.size(); at += piece) {
    parser.feed(std::string_view(text).substr(at, piece));
  }
  return parser.finish();
}

// A text as it stands in the document and as it reads, repeated to at least
// `size` bytes.
struct LongText {
  std::string xml;
  std::string text;
};

// Appends whole copies until the text reaches size, so the result can exceed size by less than one
// copy. xml and text grow together and always match.
LongText Repeated(const std::string& xml, const std::string& text, std::size_t size) {
  LongText result;
  while (result.text.size() < size) {
    result.xml += xml;
    result.text += text;
  }
  return result;
}

// The one child of the first element of that name: where its text lies.
const xmlNode* TextNode(const XmlDocument& document, const char* name) {
  // Returns the element's first child, which is expected to be its only text node.
  xmlNode* element = RecursiveFindNode(document.documentElement(), name);
  return element != nullptr ? element->children : nullptr;
}

// Temporary files go to `folder` while the object lives.
class TemporaryFolderSetTo {
 public:
  // useFolder applies to the whole process. The destructor sets "/tmp", not whatever folder was
  // set before.
  explicit TemporaryFolderSetTo(const std::string& folder) { SpillFile::useFolder(folder); }
  ~TemporaryFolderSetTo() { SpillFile::useFolder("/tmp"); }
};

// How many of the process's open files lie in `folder`.
int OpenFilesIn(const std::string& folder) {
  int count = 0;
  // Each entry in /proc/self/fd is a link to an open file. Links that cannot be read are skipped,
  // and the rest are matched by path prefix.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.compare(0, folder.size(), folder) == 0) ++count;
  }
  return count;
}

TEST(PrunedParse, ALongTextIsSetAsideAndReadsBackWhole) {
  // References must read back decoded, for example &#x151;&#337; as őő. Each text is at least 3
  // MB, so it is spilled.
  const LongText plain = Repeated("Árvíztűrő tükörfúrógép 0123456789. ",
                                  "Árvíztűrő tükörfúrógép 0123456789. ", 3 * kSpilled);
  const LongText references =
      Repeated("tűz &amp; víz &#x151;&#337; &lt;a&gt; ", "tűz & víz őő <a> ", 3 * kSpilled);
  // raw holds characters that are legal as is only inside CDATA. It never contains "]]>", because
  // its "]]" is followed by a space.
  const std::string raw = Repeated("<b>&amp; ]] > ő ", "<b>&amp; ]] > ő ", 3 * kSpilled).text;
  struct Case {
    const char* name;
    std::string content;
    std::string text;
  };
  const Case cases[] = {
      {"plain text", plain.xml, plain.text},
      {"character references", references.xml, references.text},
      {"a CDATA section", "<![CDATA[" + raw + "]]>", raw},
  };
  for (const Case& c : cases) {
    // original holds a 3 MB text that is not kept, so it must be dropped, not spilled.
    const std::string document = "<r><funcCode>ERROR</funcCode><message>" + c.content +
                                 "</message><original>" + plain.xml + "</original></r>";
    for (std::size_t piece : {std::size_t(7), std::size_t(1000), std::size_t(65536)}) {
      XmlDocument parsed = FeedPruned(document, kRule, piece);
      const xmlNode* text = TextNode(parsed, "message");
      ASSERT_NE(text, nullptr) << c.name;
      // A spilled text leaves the node's content null, and SingleTextContent reads the text back
      // from the file.
      EXPECT_EQ(text->content, nullptr) << c.name << ": the document holds no copy";
      std::optional<std::string> read =
          SingleTextContent(RecursiveFindNode(parsed.documentElement(), "message"));
      ASSERT_TRUE(read) << c.name;
      // EXPECT_TRUE is used so that a failure prints sizes instead of megabytes of text.
      EXPECT_TRUE(*read == c.text) << c.name << ", pieces of " << piece << ": read " << read->size()
                                   << " bytes of " << c.text.size();
      EXPECT_EQ(ElementText(RecursiveFindNode(parsed.documentElement(), "funcCode")), "ERROR");
      EXPECT_EQ(RecursiveFindNode(parsed.documentElement(), "original"), nullptr);
    }
  }
}

TEST(PrunedParse, TextsUpToAMegabyteStayInTheDocumentAndNeedNoFile) {
  TempFolder folder;
  TemporaryFolderSetTo temporary(folder.path());
  // Each copy is 18 bytes, so the text stops within 18 bytes past kSpilled - 20, still under the
  // megabyte.
  const std::string text = Repeated("tükörfúrógép ", "tükörfúrógép ", kSpilled - 20).text;
  // The dropped 4 MB text must not cause a file either.
  const std::string dropped(4 * kSpilled, 'o');
  XmlDocument parsed = FeedPruned("<r><message>" + text + "</message><original>" + dropped +
                                      "</original><funcCode>OK</funcCode></r>",
                                  kRule, 4096);
  const xmlNode* node = TextNode(parsed, "message");
  ASSERT_NE(node, nullptr);
  ASSERT_NE(node->content, nullptr);
  EXPECT_EQ(reinterpret_cast<const char*>(node->content), text);
  EXPECT_EQ(ElementText(RecursiveFindNode(parsed.documentElement(), "message")), text);
  EXPECT_EQ(OpenFilesIn(folder.path()), 0) << "a document with no long text makes no file";
}

TEST(PrunedParse, TheTextsSetAsideGoWithTheDocument) {
  TempFolder folder;
  TemporaryFolderSetTo temporary(folder.path());
  // first is 2 MB. second, about 2 MB, is kept in both the nested message and funcCode, giving
  // three long texts in all.
  const std::string first(2 * kSpilled, 'a');
  const std::string second = Repeated("ő", "ő", 2 * kSpilled).text;
  const std::string document = "<r><message>" + first + "</message><x><message>" + second +
                               "</message></x><funcCode>" + second + "</funcCode></r>";
  XmlDocument parsed = FeedPruned(document, kRule, 65536);
  // All three long texts share one file.
  EXPECT_EQ(OpenFilesIn(folder.path()), 1) << "one file for all the texts of a document";
  // The moved-to document owns the file, and its texts stay readable.
  XmlDocument moved = std::move(parsed);
  xmlNode* root = moved.documentElement();
  EXPECT_EQ(ElementText(RecursiveFindNode(root, "message")), first);
  EXPECT_EQ(ElementText(RecursiveFindNode(RecursiveFindNode(root, "x"), "message")), second);
  EXPECT_EQ(ElementText(RecursiveFindNode(root, "funcCode")), second);
  // ElementTextView needs the text in memory, so it throws for a spilled text, while ElementText
  // copies the text from the file.
  EXPECT_THROW(ElementTextView(RecursiveFindNode(root, "funcCode")), std::runtime_error)
      << "a text in a file has no view";
  // close releases the spill file.
  moved.close();
  EXPECT_EQ(OpenFilesIn(folder.path()), 0);

  // Assigning over a document releases its file. The second assignment swaps a spilling document
  // for one without a file, which leaves no file open.
  moved = FeedPruned(document, kRule, 65536);
  moved = FeedPruned("<r/>", kRule, 10);
  EXPECT_EQ(OpenFilesIn(folder.path()), 0) << "the document replaced took its file along";
}

TEST(PrunedParse, ALongTextStaysAsStrictAsAShortOne) {
  // Each content mixes a long text with a CDATA section, a comment or a child element.
  // SingleTextContent must refuse all of them, as it does for short texts.
  const std::string text(2 * kSpilled, 'a');
  for (const std::string& content : {text + "<![CDATA[b]]>", "<![CDATA[" + text + "]]>" + text,
                                     text + "<!--c-->", text + "<x/>"}) {
    XmlDocument parsed = FeedPruned("<r><message>" + content + "</message></r>", kRule, 65536);
    EXPECT_THROW(SingleTextContent(RecursiveFindNode(parsed.documentElement(), "message")),
                 std::runtime_error);
  }
}

TEST(PrunedParse, WhereNoTextCanBeSetAsideItStaysInTheDocument) {
  // message holds about 3 MB with &amp; references, and funcCode holds the same decoded text as
  // CDATA.
  const LongText message = Repeated("tükörfúrógép &amp; ", "tükörfúrógép & ", 3 * kSpilled);
  const std::string& text = message.text;
  const std::string document =
      "<r><message>" + message.xml + "</message><funcCode><![CDATA[" + text + "]]></funcCode></r>";
  auto readsWhole = [&](const XmlDocument& parsed) {
    for (const char* name : {"message", "funcCode"}) {
      const xmlNode* node = TextNode(parsed, name);
      ASSERT_NE(node, nullptr) << name;
      EXPECT_NE(node->content, nullptr) << name;
      EXPECT_TRUE(ElementText(RecursiveFindNode(parsed.documentElement(), name)) == text) << name;
    }
  };

  // No file can be made in a folder below a regular file.
  TempFolder folder;
  const std::string blocked = folder.write("file", "x");
  {
    // The spill folder lies below a regular file, so no file can be created there.
    TemporaryFolderSetTo temporary(blocked + "/below");
    SCOPED_TRACE("no file");
    readsWhole(FeedPruned(document, kRule, 1000));
  }

  // A file that stops growing after two megabytes: the text set aside so far
  // comes back into the document.
  TemporaryFolderSetTo temporary(folder.path());
  {
    SCOPED_TRACE("a full file");
    // The limit lasts only for this block, and both texts of about 3 MB run past it.
    FileSizeLimit limit(2 * kSpilled);
    readsWhole(FeedPruned(document, kRule, 1000));
  }
}

TEST(PrunedParse, AMessageOfFortyMegabytesIsInMemoryOnceWhenRead) {
  // That is 40 MB of decoded text. The file on disk is larger, since each &amp; is 5 bytes in the
  // file but 1 byte in the text.
  constexpr std::size_t kSize = 40u << 20;
  TempFolder folder;
  const std::string path = folder.file("answer.xml");
  const LongText block = Repeated("Hibás számla &amp; ", "Hibás számla & ", 1u << 20);
  std::size_t expected = 0;
  {
    std::ofstream out(path, std::ios::binary);
    out << "<GeneralErrorResponse><funcCode>ERROR</funcCode><message>";
    // expected counts decoded bytes. It stops at the first multiple of the block that is at least
    // kSize, about 40960 kB.
    for (; expected < kSize; expected += block.text.size()) out << block.xml;
    out << "</message></GeneralErrorResponse>";
  }
  TemporaryFolderSetTo temporary(folder.path());
  // Resetting the peak makes VmHWM reflect this parse alone.
  if (!ResetPeakMemory()) GTEST_SKIP() << "the peak resident size cannot be reset here";
  const long before = StatusKilobytes("VmRSS");

  std::ifstream in(path, std::ios::binary);
  XmlDocument document = XmlDocument::parsePruned(
      [&](char* buffer, std::size_t size) {
        in.read(buffer, static_cast<std::streamsize>(size));
        return static_cast<std::size_t>(in.gcount());
      },
      kRule);
  std::string message =
      StoreValue(SingleTextContent(RecursiveFindNode(document.documentElement(), "message")));
  // The growth includes the returned message string itself. Staying under 1.5 times its size,
  // about 61440 kB for 40960 kB, leaves no room for a second full copy held at the same time.
  const long grown = StatusKilobytes("VmHWM") - before;

  ASSERT_EQ(message.size(), expected);
  EXPECT_EQ(message.substr(message.size() - block.text.size()), block.text);
  const long messageKilobytes = static_cast<long>(message.size() / 1024);
  RecordProperty("peakGrowthKilobytes", static_cast<int>(grown));
  EXPECT_LT(grown, messageKilobytes * 3 / 2)
      << "the peak grew by " << grown << " kB for a message of " << messageKilobytes << " kB";
}

TEST(PrunedParse, AKeptValueStaysAsStrictAsInTheWholeDocument) {
  XmlDocument document =
      ParsePruned("<r><funcCode>OK<x/></funcCode><message><!--c-->m</message></r>", kRule);
  xmlNode* root = document.documentElement();
  EXPECT_THROW(ElementText(RecursiveFindNode(root, "funcCode")), std::runtime_error);
  EXPECT_THROW(ElementText(RecursiveFindNode(root, "message")), std::runtime_error);
}

TEST(PrunedParse, RefusesWhatTheWholeParseRefuses) {
  struct Case {
    const char* name;
    std::string document;
    const char* message;
  };
  // Each case must throw within 2 seconds, so 300000 attributes must be refused by their count,
  // not after slow parsing. The empty message of the last case matches any text, so that case
  // checks only that the parse throws.
  const Case cases[] = {
      {"not well-formed", "<r>\n<a></b></r>", "line 2"},
      {"a DOCTYPE", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", "DOCTYPE"},
      {"an unbound prefix", "<p:r/>", "p"},
      {"too many attributes", "<r>" + StartTag(300000) + "</r>", "10000 attributes"},
      {"no document element", "", ""},
  };
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    try {
      ParsePruned(c.document, kRule, 65536);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const std::runtime_error& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.message), std::string::npos)
          << c.name << ": " << failure.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.name;
  }
}

TEST(PrunedParse, ARequestWithTooManyAttributesOnOneElementIsRefusedToo) {
  // The whole parse allows 10000 attributes on one element and refuses 10001.
  EXPECT_THROW(XmlDocument::parseUtf8("<r>" + StartTag(10001) + "</r>"), std::runtime_error);
  EXPECT_NO_THROW(XmlDocument::parseUtf8("<r>" + StartTag(10000) + "</r>"));
}

}  // namespace
