/*
 * Checks how the answer file is named and stored. AnswerFilePath builds the answer path by
 * dropping the last four characters of the request's file name, counted in characters of the given
 * code page and never reaching into the folder, and then appending a fixed suffix. StoreAnswer is
 * used in two forms. Given decoded text, it parses it as UTF-8, logs one line, writes the file
 * with a UTF-8 declaration and keeps the parsed document in the exchange. Given a PendingFile that
 * holds the body as the transport wrote it, together with a media type and an error status, it
 * returns whether the body was taken as an answer. The last test feeds the same body through a
 * StreamedAnswer in 1000-byte slices and expects the same result and the same file as without it.
 */
#include "nav/answer/AnswerFile.h"

#include "nav/answer/AnswerDecoding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/LogLines.h"
#include "support/TempFolder.h"
#include "xml/XmlNodeSearch.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The name's last four characters go, whatever they are. "req.request" has 11 characters and keeps
// "req.req"; "a.x" and "abcd" lose everything; an empty name after the final slash leaves only the
// folder and the suffix; "/a.b/req" loses its three letters and never the dot in the folder.
TEST(AnswerFilePath, DropsTheLastFourCharactersOfTheName) {
  struct {
    const char* request;
    const char* answer;
  } cases[] = {
      {"/data/req42.xml", "/data/req42_NAV_valasz.xml"},
      {"/data/a.x", "/data/_NAV_valasz.xml"},
      {"/data/req.request", "/data/req.req_NAV_valasz.xml"},
      {"/data/.xml", "/data/_NAV_valasz.xml"},
      {"req42.xml", "req42_NAV_valasz.xml"},
      {"/data.d/számla.xml", "/data.d/számla_NAV_valasz.xml"},
      {"/data/szla.őűéá", "/data/szla._NAV_valasz.xml"},  // characters, not bytes
      {"/data/", "/data/_NAV_valasz.xml"},
      {"/data/abcd", "/data/_NAV_valasz.xml"},
      {"/data/sz\xC3\xA1ml\xC3\xA1\xC5\x91.xml",
       "/data/sz\xC3\xA1ml\xC3\xA1\xC5\x91_NAV_valasz.xml"},
      {"/data/ki\xC3\xA1ll\xC3\xADt\xC3\xB3\xC5\x91\xC3\xA9\xC3\xA1",
       "/data/ki\xC3\xA1ll\xC3\xADt_NAV_valasz.xml"},
      {"/a.b/req", "/a.b/_NAV_valasz.xml"},  // the folder never loses characters
  };
  // The one-argument form counts UTF-8 characters in these rows: "szla.őűéá" loses four accented
  // letters, which are eight bytes, and keeps "szla.".
  for (const auto& c : cases) EXPECT_EQ(AnswerFilePath(c.request), c.answer) << c.request;
}

// A path in the host's code page keeps its bytes; the characters dropped
// are that code page's, and a byte it cannot decode is one character.
TEST(AnswerFilePath, CountsTheCharactersOfTheCodePage) {
  // Under UTF-8, "szla" followed by the bytes E1 E9 is six characters, because each undecodable
  // byte counts as one; dropping four leaves "sz".
  struct {
    const char* codePage;
    const char* request;
    const char* answer;
  } cases[] = {
      {"ISO-8859-2", "/adat/sz\xE1mla.xml", "/adat/sz\xE1mla_NAV_valasz.xml"},
      {"ISO-8859-2", "/adat/szla.\xF5\xFB\xE9\xE1", "/adat/szla._NAV_valasz.xml"},
      {"UTF-8", "/adat/sz\xE1mla.xml", "/adat/sz\xE1mla_NAV_valasz.xml"},
      {"UTF-8", "/adat/szla\xE1\xE9", "/adat/sz_NAV_valasz.xml"},
      {"SHIFT_JIS", "/adat/\x83\x65\x83\x58\x83\x67\x81\x40.xml",
       "/adat/\x83\x65\x83\x58\x83\x67\x81\x40_NAV_valasz.xml"},
      {"SHIFT_JIS", "/adat/a\x83\x65\x83\x58\x83\x67\x81\x40", "/adat/a_NAV_valasz.xml"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnswerFilePath(c.request, CodePage(c.codePage)), c.answer)
        << c.codePage << " " << c.request;
  }
}

// Gives each test an empty temporary folder, a job whose request file req42.xml lies in that
// folder, and a fresh exchange state and log.
class StoreAnswerTest : public ::testing::Test {
 protected:
  TempFolder folder;
  JobState job;
  ExchangeState exchange;
  Log log;

  void SetUp() override {
    job.KuldendoXmlFajlElerese = folder.file("req42.xml");
    // The answer path comes from AnswerFilePath, so these tests depend on its naming; the first
    // test creates a file under that same name beforehand.
    job.VisszakapottXmlFajlElerese = AnswerFilePath(job.KuldendoXmlFajlElerese);
    // requestPath and answerPath are given the same two paths as the older fields.
    job.requestPath = job.KuldendoXmlFajlElerese;
    job.answerPath = job.VisszakapottXmlFajlElerese;
  }
  // The single log line StoreAnswer is expected to write, quoting the answer path.
  std::string savedLine() const {
    return "Visszakapott xml metése \"" + job.VisszakapottXmlFajlElerese + "\" néven. ";
  }
};

TEST_F(StoreAnswerTest, ParsesAsUtf8WhateverTheDeclarationSaysAndReplacesTheFile) {
  // An older answer at the same path has to be replaced, not kept or appended to.
  folder.write("req42_NAV_valasz.xml", "an older answer");
  // The declaration names ISO-8859-2, but the stored file must keep the accented letters exactly
  // as written here and carry a UTF-8 declaration.
  std::string answer =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>\n"
      "<ManageInvoiceResponse xmlns=\"http://schemas.nav.gov.hu/OSA/3.0/api\">"
      "<message>Árvíztűrő tükörfúrógép</message></ManageInvoiceResponse>";

  StoreAnswer(answer, job, exchange, log);

  std::string stored = ReadFile(job.VisszakapottXmlFajlElerese);
  EXPECT_THAT(stored, HasSubstr("<message>Árvíztűrő tükörfúrógép</message>"));
  EXPECT_THAT(stored, HasSubstr("encoding=\"UTF-8\""));
  ASSERT_FALSE(exchange.XMLDocument_NAV.empty());
  // The parsed document stays in the exchange for the interpretation step; its root has to be the
  // response element.
  EXPECT_STREQ(reinterpret_cast<const char*>(exchange.XMLDocument_NAV.documentElement()->name),
               "ManageInvoiceResponse");
  EXPECT_THAT(Messages(log), ElementsAre(savedLine()));
  // Exactly one entry in the folder means that no file other than the answer survives the write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1)
      << "no temporary file left behind";
}

TEST_F(StoreAnswerTest, WritesNothingForAnAnswerThatCannotBeParsed) {
  // An HTML page with an unclosed br, an unclosed element and a document with an internal entity
  // declaration all throw before any file or log line is written.
  for (const char* answer : {"<html><body>Gateway Timeout<br></body></html>", "<a>unclosed",
                             "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>"}) {
    SCOPED_TRACE(answer);
    EXPECT_THROW(StoreAnswer(answer, job, exchange, log), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(job.VisszakapottXmlFajlElerese));
    EXPECT_TRUE(Messages(log).empty());
  }
}

TEST_F(StoreAnswerTest, AFileThatCannotBeWrittenFailsAfterTheLogLine) {
  // A folder at the answer path makes the write fail. The expected log line shows that logging
  // comes before writing, and the folder is left in place.
  std::filesystem::create_directory(job.VisszakapottXmlFajlElerese);  // a folder in the way
  EXPECT_THROW(StoreAnswer("<a/>", job, exchange, log), std::runtime_error);
  EXPECT_THAT(Messages(log), ElementsAre(savedLine()));
  EXPECT_TRUE(std::filesystem::is_directory(job.VisszakapottXmlFajlElerese));
}

// Whatever encoding the service used, the decoded text is UTF-8 and its
// declaration may still name the original one.
TEST_F(StoreAnswerTest, StoresAnswersDecodedFromOtherEncodings) {
  // UTF-16LE is built by hand: an FF FE byte-order mark, then each ASCII character followed by a
  // zero byte.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>")) {
    utf16 += c;
    utf16 += '\0';
  }
  utf16 += std::string("\x51\x01", 2);  // ő
  for (char c : std::string("</a>")) {
    utf16 += c;
    utf16 += '\0';
  }
  // The body is decoded first and then stored; the stored declaration reads UTF-8 even though the
  // text still declared UTF-16.
  StoreAnswer(DecodeAnswerBody("application/xml", utf16), job, exchange, log);
  std::string stored = ReadFile(job.VisszakapottXmlFajlElerese);
  EXPECT_THAT(stored, HasSubstr("<a>ő</a>"));
  EXPECT_THAT(stored, HasSubstr("encoding=\"UTF-8\""));
}

// The body as the transport leaves it: in a pending answer file.
class StoredBodyTest : public StoreAnswerTest {
 protected:
  // Writes the raw body into a PendingFile at the answer path, as the transport leaves it, and
  // returns whether StoreAnswer took it as an answer.
  bool store(const std::string& body, const std::string& contentType, bool errorStatus = false) {
    PendingFile pending(job.VisszakapottXmlFajlElerese);
    WriteAll(pending.fd(), body, job.VisszakapottXmlFajlElerese);
    return StoreAnswer(pending, {contentType, errorStatus}, job, exchange, log);
  }
};

TEST_F(StoredBodyTest, AUtf8AnswerIsStoredAsTheVeryBytesSent) {
  // A body that is already UTF-8 is stored as the very bytes received: the byte-order mark,
  // single-quoted declaration, odd spacing, CR LF, CDATA, entity and comment all survive.
  const std::string bodies[] = {
      "<ManageInvoiceResponse><funcCode>OK</funcCode></ManageInvoiceResponse>",
      "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?>\n<a  b = \"1\" >Árvíztűrő</a>\r\n",
      "<?xml version=\"1.0\"?><a><![CDATA[x]]>&amp;<!-- c --></a>",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    ASSERT_TRUE(store(body, "application/xml;charset=UTF-8"));
    EXPECT_TRUE(ReadFile(job.VisszakapottXmlFajlElerese) == body);
  }
}

TEST_F(StoredBodyTest, AnAnswerInAnotherCharacterSetIsStoredAsUtf8) {
  struct Case {
    const char* name;
    std::string body;
    const char* contentType;
    std::string stored;
  };
  // Each body is re-encoded to UTF-8. The declared one also has its declaration rewritten, and
  // invalid UTF-8 under a utf-8 label turns into one replacement sequence per byte.
  const Case cases[] = {
      {"declared ISO-8859-2", "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a>\xF5</a>",
       "application/xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>ő</a>"},
      {"named by the media type", "<a>\xE9</a>", "text/plain; charset=ISO-8859-1", "<a>é</a>"},
      {"said to be UTF-8, but is not", "<a>\xF4\x90\x80\x80</a>", "text/xml; charset=utf-8",
       "<a>\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD</a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store(c.body, c.contentType));
    EXPECT_EQ(ReadFile(job.VisszakapottXmlFajlElerese), c.stored);
  }
}

// With an error status, HTML, plain text and malformed XML are refused quietly: the call returns
// false and leaves no log line and no file. The same malformed body under a success status throws,
// and well-formed XML under an error status is stored and logged.
TEST_F(StoredBodyTest, WhatCameWithAnErrorStatusIsAnAnswerOnlyWhenItIsXml) {
  EXPECT_FALSE(store("<html><body>Gateway Timeout</body></html>", "text/html", true));
  EXPECT_FALSE(store("Service Unavailable", "text/plain", true));
  EXPECT_FALSE(store("<a>unclosed", "application/xml", true));
  EXPECT_TRUE(Messages(log).empty());
  EXPECT_FALSE(std::filesystem::exists(job.VisszakapottXmlFajlElerese));
  EXPECT_THROW(store("<a>unclosed", "application/xml", false), std::runtime_error)
      << "a success status with a body that is not XML is a failure of the exchange";
  EXPECT_TRUE(store("<GeneralErrorResponse/>", "application/xml", true));
  EXPECT_THAT(Messages(log), ElementsAre(savedLine()));
}

// Read as it arrives or read from the file afterwards: the same answer.
TEST_F(StoredBodyTest, ABodyReadAsItArrivesGivesWhatTheFileGives) {
  // 6000 spaces push the deciding content beyond the first slices fed to the stream; the first
  // case, about 6091 bytes long, goes in as seven 1000-byte slices.
  const std::string padding(6000, ' ');  // past the first bytes that decide
  struct Case {
    const char* name;
    std::string body;
    const char* contentType;
    bool errorStatus;
  };
  const Case cases[] = {
      {"UTF-8",
       "<ManageInvoiceResponse><funcCode>OK</funcCode>" + padding +
           "<message>ő</message></ManageInvoiceResponse>",
       "application/xml", false},
      {"small", "<a><funcCode>OK</funcCode></a>", "application/xml", false},
      {"with a byte-order mark", "\xEF\xBB\xBF<a>" + padding + "</a>", "text/xml", false},
      {"ISO-8859-2", "<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><a>\xF5" + padding + "</a>",
       "application/xml", false},
      {"not UTF-8 after all", "<a>" + padding + "\xF4\x90\x80\x80</a>", "application/xml", false},
      {"not well-formed", "<a>" + padding + "</b>", "application/xml", false},
      {"not well-formed, with an error status", "<a>" + padding + "</b>", "application/xml", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stored[2];
    std::string outcome[2];
    for (int streamedRun = 0; streamedRun < 2; ++streamedRun) {
      // Each run starts without an answer file, so neither run can see what the other one wrote.
      std::filesystem::remove(job.VisszakapottXmlFajlElerese);
      PendingFile pending(job.VisszakapottXmlFajlElerese);
      WriteAll(pending.fd(), c.body, job.VisszakapottXmlFajlElerese);
      StreamedAnswer streamed;
      if (streamedRun) {
        for (std::size_t at = 0; at < c.body.size(); at += 1000) {
          // The status handed to the stream follows the case: 500 with an error status, 200
          // without.
          streamed.take(c.errorStatus ? 500 : 200, c.contentType, c.body.substr(at, 1000));
        }
      }
      try {
        bool taken = StoreAnswer(pending, {c.contentType, c.errorStatus}, job, exchange, log,
                                 streamedRun ? &streamed : nullptr);
        // One string covers all three endings: the root element's name, "not an answer" when
        // refused, or the exception text. Comparing these strings forces both runs to end the same
        // way.
        outcome[streamedRun] =
            taken ? NodeName(exchange.XMLDocument_NAV.documentElement()) : "not an answer";
        stored[streamedRun] = ReadFile(job.VisszakapottXmlFajlElerese);
      } catch (const std::runtime_error& failure) {
        outcome[streamedRun] = failure.what();
      }
    }
    EXPECT_EQ(outcome[1], outcome[0]);
    // The streamed run must leave the same file contents as the run that reads only the pending
    // file.
    EXPECT_TRUE(stored[1] == stored[0]);
  }
}
