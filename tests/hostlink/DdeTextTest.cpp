/*
 * Tests the byte formats of the DDE link and its name and error helpers. ReportBlock writes a
 * report as fixed Name=value lines, each ending in CR LF, with a zero byte after the last, in a
 * chosen code page. CfTextLines splits a received block into lines and converts them from the code
 * page. DdeBusName turns a service name into a bus name, and DdeErrorText gives the text for each
 * DDE error code.
 */
#include <gtest/gtest.h>

#include "core/CodePage.h"
#include "hostlink/DdeError.h"
#include "hostlink/DdeServer.h"
#include "hostlink/DdeText.h"
#include "hostlink/HostLink.h"
#include "hostlink/ReportBlock.h"

namespace {

using namespace std::string_literals;

// Reads a block through its piece-by-piece callback and joins the pieces; the total must equal
// size(), so the size the block reports and the bytes it streams agree.
std::string BytesOf(const ReportBlock& block) {
  std::string bytes;
  block.read([&](std::string_view piece) { bytes += piece; });
  EXPECT_EQ(bytes.size(), block.size());
  return bytes;
}

// Seven fields always appear in the same order, each as "Name=" plus CR LF, with one zero byte
// after the last line.
TEST(ReportBlock, AllValuesEmptyAreTheBareNames) {
  EXPECT_EQ(BytesOf(ReportBlock(Report{}, CodePage("UTF-8"))),
            "PrgParam1=\r\n"
            "KommVegrehajtva=\r\n"
            "VisszakapottAzonosito1=\r\n"
            "VisszakapottErtek1=\r\n"
            "VisszakapottAzonosito2=\r\n"
            "VisszakapottErtek2=\r\n"
            "VisszakapottHibauzenet=\r\n"s
            "\0"s);
}

TEST(ReportBlock, ValuesGoInAsGivenAndOnlyTheOutcomeIsUpperCasedInAscii) {
  // The fields in order are PrgParam1, outcome, identifier 1, value 1, identifier 2, value 2 and
  // error message. The outcome "ok é" becomes "OK é" because only ASCII letters are upper-cased,
  // and é is written as 0xE9 in ISO-8859-2.
  Report report{"JOB-7", "ok é", "manageInvoice", "tr id", "", "a=b", "Hiba: é"};
  EXPECT_EQ(BytesOf(ReportBlock(report, CodePage("ISO-8859-2"))),
            "PrgParam1=JOB-7\r\n"
            "KommVegrehajtva=OK \xE9\r\n"
            "VisszakapottAzonosito1=manageInvoice\r\n"
            "VisszakapottErtek1=tr id\r\n"
            "VisszakapottAzonosito2=\r\n"
            "VisszakapottErtek2=a=b\r\n"
            "VisszakapottHibauzenet=Hiba: \xE9\r\n"s
            "\0"s);
}

TEST(ReportBlock, AMessageOfMegabytesGoesInWholeWithOrWithoutASpillFile) {
  std::string message;
  while (message.size() < 3 * 1024 * 1024) message += "\xC5\x91" "a";  // "őa"
  // The message is at least 3 MiB of UTF-8 "őa" pairs, three bytes per pair; in ISO-8859-2 each
  // pair takes two bytes.
  Report report{"JOB-7", "ERROR", "manageInvoice", message, "", "", "OUTCOME_UNKNOWN"};
  CodePage latin2("ISO-8859-2");
  std::string expected = "PrgParam1=JOB-7\r\nKommVegrehajtva=ERROR\r\n"
                         "VisszakapottAzonosito1=manageInvoice\r\nVisszakapottErtek1=" +
                         latin2.fromUtf8(message) +
                         "\r\nVisszakapottAzonosito2=\r\nVisszakapottErtek2=\r\n"
                         "VisszakapottHibauzenet=OUTCOME_UNKNOWN\r\n"s + "\0"s;
  EXPECT_EQ(BytesOf(ReportBlock(report, latin2)), expected);

  // A temporary folder below a regular file: no spill file can be made.
  SpillFile::useFolder("/dev/null/none");
  // The spill folder cannot be used while this block is built, so it is kept in memory; setting
  // the folder back before reading must not change its bytes.
  ReportBlock inMemory(report, latin2);
  SpillFile::useFolder("/tmp");
  EXPECT_EQ(BytesOf(inMemory), expected);
}

TEST(ReportBlock, IsInTheGivenCodePage) {
  // ő is 0xF5 in both CP1250 and ISO-8859-2, and € exists only in CP1250, as 0x80. ISO-8859-2
  // writes "?" for the €, and UTF-8 keeps both as multi-byte sequences.
  const Report report{"", "OKé", "", "", "", "", "ő€"};
  auto block = [](const std::string& outcome, const std::string& error) {
    return "PrgParam1=\r\nKommVegrehajtva=" + outcome +
           "\r\nVisszakapottAzonosito1=\r\nVisszakapottErtek1=\r\nVisszakapottAzonosito2=\r\n"
           "VisszakapottErtek2=\r\nVisszakapottHibauzenet=" +
           error + "\r\n"s + "\0"s;
  };
  EXPECT_EQ(BytesOf(ReportBlock(report, CodePage("CP1250"))), block("OK\xE9", "\xF5\x80"));
  EXPECT_EQ(BytesOf(ReportBlock(report, CodePage("ISO-8859-2"))), block("OK\xE9", "\xF5?"));
  EXPECT_EQ(BytesOf(ReportBlock(report, CodePage("UTF-8"))),
            block("OK\xC3\xA9", "\xC5\x91\xE2\x82\xAC"));
}

// One block to split and the lines expected from it.
struct LinesCase {
  std::string block;
  std::vector<std::string> lines;
};

TEST(ReceivedLines, SplitAtEveryKindOfLineBreakUpToTheZeroByte) {
  // CR LF, a lone CR and a lone LF each end one line, and "\n\r" counts as two breaks, giving an
  // empty line. A break at the end adds no empty line, the first zero byte ends the block, and
  // blanks around "=" are kept.
  const LinesCase cases[] = {
      {"", {}},
      {"\0"s, {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\r\n\r\nb\n", {"a", "", "b"}},
      {"\r\n", {""}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\nb\0c\r\nd"s, {"a", "b"}},
      {"PrgParam1= x = y \r\n"s
       "\0"s,
       {"PrgParam1= x = y "}},
  };
  for (const LinesCase& c : cases) {
    EXPECT_EQ(CfTextLines(c.block, CodePage("UTF-8")), c.lines) << c.block;
  }
}

TEST(ReceivedLines, AreConvertedFromTheCodePage) {
  EXPECT_EQ(CfTextLines("PrgUzenet=K\xE9sz\r\n"s
                        "\0"s,
                        CodePage("CP1250")),
            std::vector<std::string>{"PrgUzenet=Kész"});
  // Bytes that are not valid in the code page become U+FFFD, one for each bad byte here.
  EXPECT_EQ(CfTextLines("PrgUzenet=\xFF\xFE", CodePage("UTF-8")),
            std::vector<std::string>{"PrgUzenet=\uFFFD\uFFFD"});
}

TEST(DdeBusName, IsTheMangledServiceAndProcessId) {
  // The service is lower-cased, and each character outside a-z, 0-9 and _ becomes _. A leading
  // digit gets a _ in front, an empty name becomes "_", and the á in "Számla" turns into a single
  // _.
  const std::pair<std::string, std::string> cases[] = {
      {"Tobrin", "dde.tobrin.p42"},   {"orvento", "dde.orvento.p42"},
      {"Orvento", "dde.orvento.p42"}, {"My-App 2.0", "dde.my_app_2_0.p42"},
      {"7zip", "dde._7zip.p42"},      {"under_score", "dde.under_score.p42"},
      {"Számla", "dde.sz_mla.p42"},   {"", "dde._.p42"},
  };
  for (const auto& [service, name] : cases) EXPECT_EQ(DdeBusName(service, 42), name) << service;
  // The prefix stops just before the process id, so every instance of a service shares it.
  EXPECT_EQ(DdeBusNamePrefix("Tobrin"), "dde.tobrin.p");
}

TEST(DdeErrorText, NamesTheKindOfError) {
  // 0x4007 and 0x4008 mean out of memory and 0x400A means no conversation; the other codes tested
  // get the general text. The code is printed as five hex digits after "$".
  const std::pair<unsigned, std::string> cases[] = {
      {0x4007, "Error occurred when DDE ran out of memory ($04007)"},
      {0x4008, "Error occurred when DDE ran out of memory ($04008)"},
      {0x400A, "DDE Error - conversation not established ($0400A)"},
      {0x400F, "An error returned from DDE  ($0400F)"},
      {0x4009, "An error returned from DDE  ($04009)"},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(DdeErrorText(code), text);
    // A DdeError built from a code carries the same text in what().
    EXPECT_EQ(DdeError(code).what(), text);
  }
}

}  // namespace
