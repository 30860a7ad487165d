/*
 * Checks the settings-file reader through three calls: NameValue looks a key up in decoded lines,
 * DecodeSettingsLines turns raw bytes and a code page into lines, and ReadSettingsFile does both
 * from a path on disk. The parameterized tables pin the lookup rules (letter case, first match, no
 * trimming) and the decoding rules (byte-order marks, line ends). The plain tests cover real
 * fixture files, an unreadable path and the size limit. Each table row carries a description that
 * PrintTo shows in place of the raw struct.
 */
#include "settings/SettingsFile.h"

#include <gtest/gtest.h>

#include "support/TempFolder.h"

namespace {

using Lines = std::vector<std::string>;

// ORVENTO_TEST_FIXTURES is a build-time macro naming the fixture root; the trailing slash lets
// file names be appended directly.
const std::string kFixtures = std::string(ORVENTO_TEST_FIXTURES) + "/settings/";

// One row of the lookup table: the lines searched, the key asked for and the value expected, with
// what as the readable label.
struct LookupCase {
  const char* what;
  Lines lines;
  const char* name;
  // An empty expected string stands both for a missing key and for a key whose value is empty; the
  // table does not tell them apart.
  const char* expected;
};

// gtest finds this through argument-dependent lookup, so a failing case is named by its
// description instead of a byte dump.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.what; }

class SettingsLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(SettingsLookup, FindsTheValue) {
  const LookupCase& c = GetParam();
  EXPECT_EQ(NameValue(c.lines, c.name), c.expected) << c.what;
}

// The key is the text before the first '=', compared without letter case but with accents. Neither
// side of '=' is trimmed, and the first matching line wins even when its value is empty. Lines
// with no '=' are skipped. The last case gives its string an explicit length of 11 so the zero
// byte stays inside it; that line's name then differs from ABNev, and the second line answers.
INSTANTIATE_TEST_SUITE_P(
    Rules, SettingsLookup,
    testing::Values(
        LookupCase{"exact key", {"x=1", "ABNev=ceg"}, "ABNev", "ceg"},
        LookupCase{"key in other letter case", {"abNEV=ceg"}, "ABNev", "ceg"},
        LookupCase{"non-ASCII letters compare without case", {"JELSZÓ=1"}, "jelszó", "1"},
        LookupCase{"accents still count", {"jelszo=1"}, "jelszó", ""},
        LookupCase{
            "blank before = is part of the name", {"ABNev =ceg", "ABNev=masik"}, "ABNev", "masik"},
        LookupCase{"blank before = and no other line", {"ABNev =ceg"}, "ABNev", ""},
        LookupCase{"blank after = stays in the value", {"ABNev= ceg "}, "ABNev", " ceg "},
        LookupCase{"the first of two lines wins", {"ABNev=elso", "abnev=masodik"}, "ABNev", "elso"},
        LookupCase{"further = belong to the value",
                   {"NAVOnlineTecnPass=a=b=="},
                   "NAVOnlineTecnPass",
                   "a=b=="},
        LookupCase{"empty value", {"ABNev=", "ABNev=later"}, "ABNev", ""},
        LookupCase{"lines without = are ignored", {"ABNev", "[ABNev]", "ABNev=x"}, "ABNev", "x"},
        LookupCase{"the name is the text before the first =", {"A=BNev=x"}, "ABNev", ""},
        LookupCase{"missing key", {"NAVOnlineTecnUser=u"}, "ABNev", ""},
        LookupCase{"no lines", {}, "ABNev", ""},
        LookupCase{"a zero byte inside the name counts",
                   {std::string("ABNev\0junk=x", 11), "ABNev=y"},
                   "ABNev",
                   "y"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// One row of the decoding table: the raw file bytes, the code page used when there is no
// byte-order mark, and the lines expected.
struct DecodeCase {
  const char* what;
  std::string bytes;
  const char* codePage;
  Lines expected;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.what; }

class SettingsDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(SettingsDecoding, GivesTheLines) {
  const DecodeCase& c = GetParam();
  // The result is compared as a whole vector, so the number of lines matters as much as their
  // text.
  EXPECT_EQ(DecodeSettingsLines(c.bytes, CodePage(c.codePage)), c.expected) << c.what;
}

// A byte-order mark selects UTF-8 or UTF-16 in either byte order whatever the code page is, and
// the mark is dropped. Without a mark the bytes go through the code page, so UTF-8 text read as
// CP1250 arrives as other characters. CR LF is one line end, LF CR is two, and a lone CR or LF is
// one. A final line end adds no empty line. An empty file, or one holding only a mark, gives no
// lines. The UTF-16 strings have explicit lengths because they contain zero bytes.
INSTANTIATE_TEST_SUITE_P(
    EncodingsAndLineEnds, SettingsDecoding,
    testing::Values(
        DecodeCase{"UTF-8 BOM overrides the code page",
                   "\xEF\xBB\xBFPass=\xC5\x91\r\nx=1",
                   "CP1250",
                   {"Pass=ő", "x=1"}},
        DecodeCase{
            "UTF-16 LE BOM", std::string("\xFF\xFEP\0=\0\x51\x01\r\0\n\0", 12), "CP1250", {"P=ő"}},
        DecodeCase{"UTF-16 BE BOM",
                   std::string("\xFE\xFF\0P\0=\x01\x51\0\n\0x", 12),
                   "CP1250",
                   {"P=ő", "x"}},
        DecodeCase{"no BOM: the code page", "Pass=\xF5\xFB", "CP1250", {"Pass=őű"}},
        DecodeCase{"UTF-8 without BOM read in a single-byte code page arrives altered",
                   "Pass=\xC5\x91",
                   "CP1250",
                   {"Pass=Ĺ‘"}},
        DecodeCase{"UTF-8 without BOM in a UTF-8 locale", "Pass=\xC5\x91", "UTF-8", {"Pass=ő"}},
        DecodeCase{"CR LF, lone CR and lone LF all end lines",
                   "a=1\r\nb=2\rc=3\nd=4",
                   "UTF-8",
                   {"a=1", "b=2", "c=3", "d=4"}},
        DecodeCase{"LF CR is two line ends", "a\n\rb", "UTF-8", {"a", "", "b"}},
        DecodeCase{"a final line end adds no line; empty lines stay",
                   "a\r\n\r\nb\r\n",
                   "UTF-8",
                   {"a", "", "b"}},
        DecodeCase{"empty file", "", "UTF-8", {}}, DecodeCase{"BOM only", "\xFF\xFE", "UTF-8", {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The same ten lines saved as UTF-16 LE with a mark and in CP1250 must decode identically. The
// UTF-16 file is read with UTF-8 as its code page, so its mark alone chooses the decoding. The
// password value holds '=' and accented letters, and EditProxyHost looks up as empty.
TEST(SettingsFile, ReadsTheHostsUtf16FileAndTheSameInASingleByteCodePage) {
  const Lines fromUtf16 = ReadSettingsFile(kFixtures + "Tobrin-utf16le.zip", CodePage("UTF-8"));
  const Lines fromCp1250 = ReadSettingsFile(kFixtures + "Tobrin-cp1250.zip", CodePage("CP1250"));
  ASSERT_EQ(fromUtf16.size(), 10u);
  EXPECT_EQ(fromUtf16, fromCp1250);
  EXPECT_EQ(NameValue(fromUtf16, "NAVOnlineTecnPass"), "Jelszó-Őrző=2026");
  EXPECT_EQ(NameValue(fromUtf16, "EditProxyHost"), "");
}

TEST(SettingsFile, AFileThatCannotBeReadFailsNamingIt) {
  TempFolder folder;
  // Writing a file inside Tobrin.zip/ makes Tobrin.zip a folder, so opening it as a file fails.
  folder.write("Tobrin.zip/inside", "");  // a folder where the file should be
  try {
    ReadSettingsFile(folder.file("Tobrin.zip"), CodePage("UTF-8"));
    FAIL() << "no failure";
  } catch (const std::runtime_error& error) {
    // Only checks that the path appears in the message; the rest of the wording is free.
    EXPECT_NE(std::string(error.what()).find(folder.file("Tobrin.zip")), std::string::npos)
        << error.what();
  }
}

// A real settings file is a few hundred bytes; a huge one is refused
// before it is read whole.
TEST(SettingsFile, AFileOverOneMebibyteIsRefused) {
  TempFolder folder;
  std::string line = "ABNev=cegem\r\n";
  // The file is exactly 1 << 20 = 1,048,576 bytes: the 13-byte settings line followed by spaces.
  // Sitting exactly on the limit, it must still be read.
  std::string atTheBound = std::string(1 << 20, ' ');
  atTheBound.replace(0, line.size(), line);
  EXPECT_EQ(NameValue(ReadSettingsFile(folder.write("a.zip", atTheBound), CodePage("UTF-8")),
                      "ABNev"),
            "cegem");
  try {
    // One byte more, 1,048,577, is refused with a message naming the path.
    ReadSettingsFile(folder.write("b.zip", atTheBound + " "), CodePage("UTF-8"));
    FAIL() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "The settings file \"" + folder.file("b.zip") + "\" is larger than 1 MiB");
  }
}

}  // namespace
