/*
 * Tests XmlDocument's parsing, error reporting and saving against libxml2. parseUtf8 and loadFile
 * must refuse malformed input, DOCTYPEs and undeclared prefixes, read text as UTF-8, keep
 * libxml2's own messages off standard error, and parse large texts without extra copies.
 * replaceTextAndSave is checked two ways. When the file on disk still matches what was loaded and
 * the element's text is plain, only that text changes; otherwise the whole document is serialised
 * again as UTF-8 with LF line ends.
 */
#include "xml/XmlDocument.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "support/ProcessMemory.h"
#include "support/TempFolder.h"
#include "xml/XmlNodeSearch.h"

// Each case must throw std::runtime_error whose message contains messagePart. The empty case has
// an empty messagePart, which find matches at position 0, so it only checks that parsing throws.
TEST(XmlDocument, RefusesWhatANamespaceAwareReaderRefuses) {
  struct Case {
    const char* what;
    std::string text;
    std::string messagePart;
  };
  const Case cases[] = {
      {"not well-formed", "<a><b></a>", "line 1"},
      {"a DOCTYPE", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>", "DOCTYPE"},
      {"an undeclared prefix", "<ns2:TokenExchangeResponse/>", "ns2"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    try {
      XmlDocument::parseUtf8(c.text);
      // Reached only when parseUtf8 returns. ADD_FAILURE is non-fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << c.what << " was accepted";
    } catch (const std::runtime_error& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.messagePart), std::string::npos)
          << c.what << ": " << failure.what();
    }
  }
}

TEST(XmlDocument, ReadsTextAsUtf8WhateverTheDeclarationSays) {
  // The declaration names ISO-8859-2, but the element's bytes are the UTF-8 form of ő; they must
  // come back unchanged rather than be read as two Latin-2 characters.
  XmlDocument doc = XmlDocument::parseUtf8(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a xmlns:p=\"urn:p\"><p:b>ő</p:b></a>");
  xmlNode* b = RecursiveFindNode(doc.documentElement(), "p:b");
  ASSERT_NE(b, nullptr);
  // b's first child is the text node holding the element's content.
  EXPECT_STREQ(reinterpret_cast<const char*>(b->children->content), "ő");
}

// An invoice of megabytes, decoded in memory, is parsed without being copied
// first. The document's growing text costs about 1.6 times the text; the
// two copies made before parsing brought it to three times.
TEST(XmlDocument, TextOfMegabytesIsParsedWithoutCopiesOfIt) {
  // 20u << 20 is 20,971,520 bytes of 'A', about 20,480 kB of text.
  const std::string text = "<InvoiceData><data>" + std::string(20u << 20, 'A') +
                           "</data></InvoiceData>";
  if (!kPeakMemoryMeansSomething) GTEST_SKIP() << "the sanitizer keeps freed memory for itself";
  if (!ResetPeakMemory()) GTEST_SKIP() << "the peak resident size cannot be reset here";
  // VmRSS is the resident size before parsing; after the peak was reset, VmHWM taken afterwards is
  // the highest resident size during parsing.
  const long before = StatusKilobytes("VmRSS");
  XmlDocument document = XmlDocument::parseUtf8(text);
  const long grown = StatusKilobytes("VmHWM") - before;
  // Confirms the whole 20 MiB text reached the node before the memory figure is trusted.
  ASSERT_EQ(xmlStrlen(RecursiveFindNode(document.documentElement(), "data")->children->content),
            20 << 20);
  // For about 20,480 kB of text the peak may grow by less than 40,960 kB.
  const long textKilobytes = static_cast<long>(text.size() / 1024);
  EXPECT_LT(grown, textKilobytes * 2)
      << "the peak grew by " << grown << " kB for a text of " << textKilobytes << " kB";
}

TEST(XmlDocument, KeepsLibxml2sOwnMessagesOffStandardError) {
  // Bytes that the declared encoding cannot decode: libxml2 reports the
  // conversion outside the parser.
  TempFolder folder;
  const std::string path =
      folder.write("request.xml", "<?xml version=\"1.0\" encoding=\"EUC-JP\"?><a>\xFF\xFE\xFD</a>");
  // Everything written to standard error from here on is captured and compared with an empty
  // string below.
  testing::internal::CaptureStderr();
  std::string failure;
  try {
    XmlDocument::loadFile(path);
  } catch (const std::runtime_error& error) {
    failure = error.what();
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The conversion error must reach the caller through the exception message instead.
  EXPECT_NE(failure.find("input conversion failed"), std::string::npos) << failure;
}

namespace {

// Replacement text for the splicing tests, 32 characters long.
constexpr const char* kNewText = "9F86D081884C7D659A2FEAA0C55AD015";

// A document whose text after the signature is `size` bytes long, so that
// the parser has read and dropped many buffers before it ends.
std::string LongDocument(std::size_t size) {
  // Multi-byte characters sit before the signature and a long run of 'Q' after it, so byte offsets
  // and character counts differ and the parser's buffers have moved on by the time it ends.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<r xmlns:c=\"urn:c\">"
         "<n>\xC5\x91\xE2\x82\xAC</n><c:sig>OLD</c:sig><data>" +
         std::string(size, 'Q') + "</data></r>\r\n";
}

}  // namespace

// Each case loads a file, replaces one element's text and saves over the same path, then compares
// bytes. Only the element's text and the declaration's encoding may change. A missing encoding is
// added, "utf-8" becomes "UTF-8", and a file without a declaration gains one followed by "\n".
TEST(XmlDocument, ReplacingATextKeepsEveryOtherByteOfTheFile) {
  struct Case {
    const char* what;
    std::string original;
    const char* element;  // searched by qualified name; none found: no text changes
    std::string expected;
  };
  // A byte-order mark at the start must survive the save.
  const std::string kBom = "\xEF\xBB\xBF";
  const Case cases[] = {
      {"CR LF line ends, single quotes, references elsewhere, a prefixed element",
       "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\r\n"
       "<r xmlns:c='urn:c' a='x&amp;y'>\r\n  <c:sig t='1'  >OLD</c:sig >\r\n"
       "  <d>&#x151;&lt;&gt;</d>\r\n</r>\r\n",
       "c:sig",
       "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\r\n"
       "<r xmlns:c='urn:c' a='x&amp;y'>\r\n  <c:sig t='1'  >" +
           std::string(kNewText) + "</c:sig >\r\n  <d>&#x151;&lt;&gt;</d>\r\n</r>\r\n"},
      {"the element's text also stands in a comment and a CDATA section before it",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r xmlns:c=\"urn:c\"><!-- <c:sig>OLD</c:sig> "
       "-->"
       "<d><![CDATA[<c:sig>OLD</c:sig>]]></d><e a=\"&gt;OLD\">OLD</e><c:sig>OLD</c:sig></r>\n",
       "c:sig",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r xmlns:c=\"urn:c\"><!-- <c:sig>OLD</c:sig> "
       "-->"
       "<d><![CDATA[<c:sig>OLD</c:sig>]]></d><e a=\"&gt;OLD\">OLD</e><c:sig>" +
           std::string(kNewText) + "</c:sig></r>\n"},
      {"a byte-order mark and a declaration without an encoding",
       kBom + "<?xml version=\"1.0\"?>\n<r><sig>OLD</sig></r>", "sig",
       kBom + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r><sig>" + kNewText + "</sig></r>"},
      {"no declaration", "<r>\r\n<sig>OLD</sig></r>", "sig",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\r\n<sig>" + std::string(kNewText) +
           "</sig></r>"},
      {"UTF-8 written in lower case",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><r><sig>OLD</sig></r>", "sig",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><sig>" + std::string(kNewText) + "</sig></r>"},
      {"no element to change", "<?xml version='1.0'?>\r\n<r a='&#65;'/>\r\n", "sig",
       "<?xml version='1.0' encoding=\"UTF-8\"?>\r\n<r a='&#65;'/>\r\n"},
      {"multi-byte characters and a long text around the element", LongDocument(300000), "c:sig",
       [] {
         // The only "OLD" in LongDocument is the signature's text, because the data is all 'Q', so
         // the first match is the one replaced.
         std::string expected = LongDocument(300000);
         return expected.replace(expected.find("OLD"), 3, kNewText);
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    std::string path = folder.write("request.xml", c.original);
    XmlDocument doc = XmlDocument::loadFile(path);
    // In the "no element to change" case RecursiveFindNode returns nullptr. The file is still
    // saved, and only the declaration changes.
    doc.replaceTextAndSave(RecursiveFindNode(doc.documentElement(), c.element), kNewText, path);
    EXPECT_EQ(ReadFile(path), c.expected);
  }
}

// Texts written with references or CDATA, and files that are not in UTF-8, cannot be spliced. Each
// must come back as a full serialisation that still parses and carries the new text.
TEST(XmlDocument, ATextThatCannotBeSplicedIsSerialisedWhole) {
  // Each file has CR LF line ends, which a serialised document does not.
  struct Case {
    const char* what;
    std::string original;
  };
  const Case cases[] = {
      {"an entity reference in the text", "<r>\r\n<sig>O&amp;D</sig></r>"},
      {"a character reference in the text", "<r>\r\n<sig>O&#76;D</sig></r>"},
      {"a CDATA section as the text", "<r>\r\n<sig><![CDATA[OLD]]></sig></r>"},
      {"an encoding other than UTF-8",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\r\n<r><n>\xF5</n><sig>OLD</sig></r>"},
      {"UTF-16",
       [] {
         // Builds UTF-16LE: the FF FE byte-order mark, then each ASCII character followed by a
         // zero byte.
         std::string utf16 = "\xFF\xFE";
         for (char c : std::string("<r>\r\n<sig>OLD</sig></r>")) utf16 += {c, '\0'};
         return utf16;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    std::string path = folder.write("request.xml", c.original);
    XmlDocument doc = XmlDocument::loadFile(path);
    doc.replaceTextAndSave(RecursiveFindNode(doc.documentElement(), "sig"), kNewText, path);

    std::string saved = ReadFile(path);
    // A serialised document writes LF line ends, so any '\r' left behind would show that the
    // original bytes were spliced.
    EXPECT_EQ(saved.find('\r'), std::string::npos) << saved;
    // rfind with position 0 tests whether the saved text starts with the declaration.
    EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << saved;
    XmlDocument again = XmlDocument::loadFile(path);
    xmlNode* signature = RecursiveFindNode(again.documentElement(), "sig");
    ASSERT_NE(signature, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(signature->children->content), kNewText);
    // Only the ISO-8859-2 case has an n element. Its Latin-2 byte must read back as ő once saved
    // as UTF-8.
    if (xmlNode* n = RecursiveFindNode(again.documentElement(), "n")) {
      EXPECT_STREQ(reinterpret_cast<const char*>(n->children->content), "ő");
    }
  }
}

// The file is overwritten after loading with text of the same size but different content. Saving
// must then serialise the loaded document, not splice offsets into the new bytes.
TEST(XmlDocument, AFileChangedSinceLoadingIsNotSplicedInto) {
  TempFolder folder;
  std::string path = folder.write("request.xml", "<r>\r\n<sig>OLD</sig></r>");
  XmlDocument doc = XmlDocument::loadFile(path);
  // The same size, written later: only the document counts now.
  std::string changed = "<r>\r\n<sig>NEW</sig></r>";
  // UTIME_OMIT leaves the access time as it is; the second entry sets the modification time.
  timespec later[2] = {{0, UTIME_OMIT}, {0, 0}};
  folder.write("request.xml", changed);
  ::clock_gettime(CLOCK_REALTIME, &later[1]);
  // Ten seconds ahead keeps the modification time apart from the one at loading, even when both
  // writes fall in the same second.
  later[1].tv_sec += 10;
  ::utimensat(AT_FDCWD, path.c_str(), later, 0);
  doc.replaceTextAndSave(RecursiveFindNode(doc.documentElement(), "sig"), kNewText, path);
  // The expected text has "NEW" nowhere and LF instead of CR LF, so it came from the loaded
  // document with OLD replaced.
  EXPECT_EQ(ReadFile(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n<sig>" +
                                std::string(kNewText) + "</sig></r>\n");
}
