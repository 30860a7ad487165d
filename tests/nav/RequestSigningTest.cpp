/*
 * Runs request fixtures through the whole preparation with RequestRun, once read ahead and once
 * not, and checks the log lines, the failure text and what is left on disk. A case table pairs
 * each fixture and operation name with the log lines expected after the two lines that locate the
 * file. It also gives each case a failure fragment, the host's unhashed signature text and the
 * digest that must replace it. A signed file must match the host's bytes apart from that text,
 * compared canonically, and an unsigned or failed one must keep its bytes and modification time.
 * Further tests cover the standalone declaration and Hungarian letters, a relative path, a write
 * stopped by the file size limit, and SetElementText.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "core/TextHelpers.h"
#include "support/LogLines.h"
#include "support/RequestRun.h"
#include "support/TempFolder.h"
#include "xml/XmlDocument.h"
#include "xml/XmlText.h"

namespace {

// The service's worked example: the unhashed signature text the host
// wrote, the index hashes of its two invoices and the signatures over them.
const std::string kT3 = "TSTKFT122256420171230182545ce-8f5e-215119fa7dd621DLMRHRLH2S";
// Index hash of the CREATE invoice. The cases show that the v3 signature text is kT3 followed by
// each index hash in document order, so two invoices are signed over kT3 + kI1 + kI2.
const std::string kI1 =
    "4317798460962869BC67F07C48EA7E4A3AFA301513CEB87B8EB94ECF92BC220A"
    "89C480F87F0860E85E29A3B6C0463D4F29712C5AD48104A6486CE839DC2F24CB";
const std::string kI2 =
    "A881218238933F6FFB9E167445CB4DAA9749BCF484FDE48AB7649FD25E8B634A"
    "4736A65A7C4A8E2831119F739837E006566F97370415AAD55E268605206F2A6C";
// Digest expected in the log and in the file for a one-invoice request, whose unhashed text is kT3
// + kI1.
const std::string kSignedOne =
    "BBCCC48D828871BA2876726AA55F3CC77844ED6C3EB7733681118AD277F6A2D5"
    "E5B6258F317C6FC2C05668E69DCA4733F4CF0DBA8F55172156D32C279B5C8845";
const std::string kSignedTwo =
    "60BC80609EE3B8F42FE904200A49A1921A1DADA08D55319ACD40C59F626514B7"
    "4EEA49011D372600A10DBCF8199D590DA9C2841D987308F2D83DAE17C2470C42";
// Index hash taken over the invoice data alone, used when the invoice carries no operation.
const std::string kDataOnly =
    "E82BB14FA36D80B8E7351A9159753B6FA5453904B45EE4F2F9EA0CF827C3F9B1"
    "35049D8A5EE146422EDE5204452F19263CDB4A1ACAB22E42D13F7E2FFED678B8";
const std::string kSignedDataOnly =
    "24E312AEA897E5C82B5CD7BFD06F1DFE979F9E5994B00116275B592B78633915"
    "477A56B520871D80F10494794900567D460846F74250034BF058E8717C1FCE58";
// Signature text of the v2 token exchange, which has no invoices and so is hashed on its own.
const std::string kT2 = "RID89680157834820190911105531ac-ac3a-7f661bff7d342N43CYX4U9FG";
const std::string kSignedToken =
    "B4B5E0F197BFFD3DF69BCC98D3BE775F65FD5445EEF95C9D6B6C59425F2B81C4"
    "F6DA1FD563B0C7E7D98AF1E1725E5C63C2803B5D3A93D1C02ED354AC92F2CC94";

// Two technical annulments (ANNUL over the data "QW5udWwxMjM0" and
// "QW5udWw1Njc4"), signed by the same recipe as invoices.
const std::string kA1 =
    "7A70D6F3D096F5177ED5E3FC4682147DF4680E685435AEB657C24D9E24C619B5"
    "45A8604CAC21E5B81A9979CDD1F4A67DC0FEA45BC4D824919543400534D7B667";
const std::string kA2 =
    "F70F97F3DADD400954FCB574E9F0DF2B85F2818ACA135DA38352A09201E8788A"
    "5DC55A011E4B4C23BB51E4E9F0D2C5BC04029D754D205CD4FA3187773893EC42";
const std::string kAnnulledOne =
    "35AC038A66AC577271D558716A05F1CBB2B916E550B492527B0A272E5C739AF2"
    "F1F22E06C99A6E4C4B038273D7095A900E742111781FCDA45264206939D3767B";
const std::string kAnnulledTwo =
    "CBFCB8FB90FE5D2E870C6E71F87A32E58A0CD3379CD005B3937AFCAE7884D9CA"
    "6DECD138A5F9F6C430E09DC6E899BF2B4B9D0124D4E907A98CE3FB08BB573F8D";
const std::string kAnnulledTwoV2 =
    "44D958C1EA8DFEEB016D70DE05B8DFD7A3D5CE5066A2CB944F871043A8C51FE1"
    "AACC29E17A93717EC155B550CDB98B2BEEA8091671F43A1BA731E503868566B3";
// Digest over kT3 with no index hash appended, expected whenever no element counts as an invoice
// or annulment for the operation named.
const std::string kSignedT3Alone =
    "0493F2F0247A2DF076775631FFDFA8B6D39D051F4928D26426CD29895EEDB249"
    "60A23E4C6443A54806EA8B0E126A7B97940169FEADE6EE42FC99E3BE6F74AB04";

// Lines logged for one annulment: its operation, the operation followed by the BASE64 data, and
// the hash of that text.
const std::vector<std::string> kFirstAnnulmentLines = {
    "annulmentOperation: \"ANNUL\" ",
    "ANNUL + invoiceAnnulment BASE64, első index hash: \"ANNULQW5udWwxMjM0\" ",
    "SHA3-512 első index hash: \"" + kA1 + "\" ",
};
const std::vector<std::string> kSecondAnnulmentLines = {
    "annulmentOperation: \"ANNUL\" ",
    "ANNUL + invoiceAnnulment BASE64, első index hash: \"ANNULQW5udWw1Njc4\" ",
    "SHA3-512 első index hash: \"" + kA2 + "\" ",
};

const std::vector<std::string> kFirstInvoiceLines = {
    "invoiceOperation: \"CREATE\" ",
    "CREATE + invoiceData BASE64, első index hash: \"CREATEQWJjZDEyMzQ=\" ",
    "SHA3-512 első index hash: \"" + kI1 + "\" ",
};

// Joins the groups in order, so cases can share the invoice and annulment groups and add their own
// lines around them.
std::vector<std::string> Lines(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

// Bytes alone cannot prove that a file was left alone, since a rewrite with the same bytes would
// still pass, so the modification time is kept too.
struct FileStamp {
  std::string bytes;
  timespec modified{};
};

FileStamp Stamp(const std::string& path) {
  struct stat entry {};
  ::stat(path.c_str(), &entry);
  return {ReadFile(path), entry.st_mtim};
}

// Puts the file's modification time in the past, so that a rewrite shows.
void Age(const std::string& path) {
  // Sets both access and modification time to a fixed moment in the past, so that any rewrite
  // during the run shows as a newer time.
  timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Lists every entry of the folder, so a case can assert that only the fixture remains and that no
// temporary file was left behind.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// One request run: the fixture copied into a fresh folder, the operation name passed to the run,
// and what the log, the failure and the file must show afterwards.
struct Case {
  std::string fixture;
  // The log lines after the two lines that find the file.
  std::vector<std::string> lines;
  // Part of the failure's text; empty when the request must be completed.
  std::string failure;
  // The signature text the host wrote and the digest that must replace it;
  // no digest: the file must keep the host's bytes and time.
  std::string unsigned_;
  std::string digest;
  // The fixture is made read-only before the run. The log still shows the full signing, but the
  // run must fail with "read-only" and leave the file untouched.
  bool readOnly = false;
  std::string operation = "manageInvoice";  // as the host names it
};

// "{file}" is a placeholder that is replaced by the copied fixture's path before the comparison.
const std::string kLoaded = "Betöltve: \"{file}\" ";
const std::string kVersion3 = "common:requestVersion = \"3.0\" ";
// The failure text expected for this line is its substring from index 6, which drops the six
// characters of "Hiba: ".
const std::string kNoVersion =
    "Hiba: az xml fájl nem tartalmazza a \"common:requestVersion\" részt.";

// Operation names are given as the host writes them, so "MANAGEANNULMENT" in capitals must select
// the annulment signing too.
const Case kCases[] = {
    {"manage_invoice_v3_one.xml",
     Lines({{kLoaded, kVersion3},
            kFirstInvoiceLines,
            {"Kódolatlan common:requestSignature = \"" + kT3 + kI1 + "\" ",
             "SHA3-512 common:requestSignature = \"" + kSignedOne + "\" "}}),
     "", kT3, kSignedOne},
    // Every invoice of the request is signed, each with its own lines.
    {"manage_invoice_v3_two.xml",
     Lines({{kLoaded, kVersion3},
            kFirstInvoiceLines,
            {"invoiceOperation: \"MODIFY\" ",
             "MODIFY + invoiceData BASE64, első index hash: \"MODIFYRGNiYTQzMjE=\" ",
             "SHA3-512 első index hash: \"" + kI2 + "\" ",
             "Kódolatlan common:requestSignature = \"" + kT3 + kI1 + kI2 + "\" ",
             "SHA3-512 common:requestSignature = \"" + kSignedTwo + "\" "}}),
     "", kT3, kSignedTwo},
    // Written by a generated client: the signature and the invoices are
    // found by their namespaces, whatever the prefixes, and the digest is
    // the one the service computes for the same request.
    {"manage_invoice_v3_generated_prefixes.xml",
     Lines({{kLoaded, "requestVersion = \"3.0\" "},
            kFirstInvoiceLines,
            {"invoiceOperation: \"MODIFY\" ",
             "MODIFY + invoiceData BASE64, első index hash: \"MODIFYRGNiYTQzMjE=\" ",
             "SHA3-512 első index hash: \"" + kI2 + "\" ",
             "Kódolatlan requestSignature = \"" + kT3 + kI1 + kI2 + "\" ",
             "SHA3-512 requestSignature = \"" + kSignedTwo + "\" "}}),
     "", kT3, kSignedTwo},
    // No signature element in any form: sent as it is, and the log says so.
    {"signature_missing_v3.xml",
     Lines({{kLoaded, kVersion3},
            kFirstInvoiceLines,
            {"invoiceOperation: \"MODIFY\" ",
             "MODIFY + invoiceData BASE64, első index hash: \"MODIFYRGNiYTQzMjE=\" ",
             "SHA3-512 első index hash: \"" + kI2 + "\" ",
             "A kérésben nincs requestSignature elem, a kérés aláírás nélkül megy el. "}}),
     "", "", ""},
    // Written in windows-1250 by the host; rewritten as UTF-8.
    {"token_exchange_v2.xml",
     {kLoaded, "requestVersion = \"2.0\" ", "Kódolatlan requestSignature = \"" + kT2 + "\" ",
      "SHA3-512 requestSignature = \"" + kSignedToken + "\" "},
     "",
     kT2,
     kSignedToken},
    {"manage_invoice_v1_1.xml", {kLoaded, "requestVersion = \"1.1\" "}, "", "", ""},
    {"names_in_capitals.xml",
     Lines({{kLoaded, "requestVersion = \"3.0\" "},
            kFirstInvoiceLines,
            {"Kódolatlan common:requestSignature = \"" + kT3 + kI1 + "\" ",
             "SHA3-512 common:requestSignature = \"" + kSignedOne + "\" "}}),
     "", kT3, kSignedOne},
    // Without an operation the index hash is taken over the data alone.
    {"data_without_operation.xml",
     {kLoaded, kVersion3, " + invoiceData BASE64, első index hash: \"QWJjZDEyMzQ=\" ",
      "SHA3-512 első index hash: \"" + kDataOnly + "\" ",
      "Kódolatlan common:requestSignature = \"" + kT3 + kDataOnly + "\" ",
      "SHA3-512 common:requestSignature = \"" + kSignedDataOnly + "\" "},
     "",
     kT3,
     kSignedDataOnly},
    {"version_missing.xml", {kLoaded, kNoVersion}, kNoVersion.substr(6), "", ""},
    {"version_other_prefix.xml", {kLoaded, kNoVersion}, kNoVersion.substr(6), "", ""},
    {"signature_empty.xml", Lines({{kLoaded, kVersion3}, kFirstInvoiceLines}),
     "Could not convert variant of type (Null) into type (OleStr)", "", ""},
    {"signature_with_child.xml", Lines({{kLoaded, kVersion3}, kFirstInvoiceLines}),
     "Element \"common:requestSignature\" does not contain a single text node", "", ""},
    {"operation_without_code.xml",
     {kLoaded, kVersion3},
     "Element \"invoiceOperation\" does not contain an \"invoiceOperation\" element",
     "",
     ""},
    {"not_well_formed.xml", {}, "mismatch", "", ""},
    {"billion_laughs.xml", {}, "DOCTYPE", "", ""},
    {"external_entity.xml", {}, "DOCTYPE", "", ""},
    {"manage_invoice_v3_one.xml",
     Lines({{kLoaded, kVersion3},
            kFirstInvoiceLines,
            {"Kódolatlan common:requestSignature = \"" + kT3 + kI1 + "\" ",
             "SHA3-512 common:requestSignature = \"" + kSignedOne + "\" "}}),
     "read-only", "", "", true},
    // A technical annulment: one set of lines and one index hash per
    // annulment.
    {"annulment_v3_one.xml",
     Lines({{kLoaded, kVersion3},
            kFirstAnnulmentLines,
            {"Kódolatlan common:requestSignature = \"" + kT3 + kA1 + "\" ",
             "SHA3-512 common:requestSignature = \"" + kAnnulledOne + "\" "}}),
     "", kT3, kAnnulledOne, false, "manageAnnulment"},
    {"annulment_v3_two.xml",
     Lines({{kLoaded, kVersion3},
            kFirstAnnulmentLines,
            kSecondAnnulmentLines,
            {"Kódolatlan common:requestSignature = \"" + kT3 + kA1 + kA2 + "\" ",
             "SHA3-512 common:requestSignature = \"" + kAnnulledTwo + "\" "}}),
     "", kT3, kAnnulledTwo, false, "MANAGEANNULMENT"},
    {"annulment_v2_two.xml",
     Lines({{kLoaded, "requestVersion = \"2.0\" "},
            kFirstAnnulmentLines,
            kSecondAnnulmentLines,
            {"Kódolatlan requestSignature = \"" + kT2 + kA1 + kA2 + "\" ",
             "SHA3-512 requestSignature = \"" + kAnnulledTwoV2 + "\" "}}),
     "", kT2, kAnnulledTwoV2, false, "manageAnnulment"},
    // An annulment without its data is passed over, as an invoice without
    // its data is: the service then refuses the signature.
    {"annulment_without_data.xml",
     Lines({{kLoaded, kVersion3},
            kFirstAnnulmentLines,
            {"annulmentOperation: \"ANNUL\" ",
             "Kódolatlan common:requestSignature = \"" + kT3 + kA1 + "\" ",
             "SHA3-512 common:requestSignature = \"" + kAnnulledOne + "\" "}}),
     "", kT3, kAnnulledOne, false, "manageAnnulment"},
    {"annulment_empty_data.xml", Lines({{kLoaded, kVersion3}, {"annulmentOperation: \"ANNUL\" "}}),
     "Could not convert variant of type (Null) into type (OleStr)", "", "", false,
     "manageAnnulment"},
    // Annulments are not invoices: under the invoice operation's name the
    // request is signed without them.
    {"annulment_v3_one.xml",
     {kLoaded, kVersion3, "Kódolatlan common:requestSignature = \"" + kT3 + "\" ",
      "SHA3-512 common:requestSignature = \"" + kSignedT3Alone + "\" "},
     "",
     kT3,
     kSignedT3Alone},
    // The digest query's "invoiceOperation" is a filter, not an invoice.
    {"invoice_digest_storno_filter.xml",
     {kLoaded, kVersion3, "Kódolatlan common:requestSignature = \"" + kT3 + "\" ",
      "SHA3-512 common:requestSignature = \"" + kSignedT3Alone + "\" "},
     "",
     kT3,
     kSignedT3Alone,
     false,
     "queryInvoiceDigest"},
    {"invoice_digest_storno_filter.xml",
     {kLoaded, kVersion3},
     "Element \"invoiceOperation\" does not contain an \"invoiceOperation\" element",
     "",
     "",
     false,
     "queryInvoiceData"},
};

}  // namespace

// Read ahead during the start delay or not, a request is signed alike.
TEST(RequestSigning, LogsEachStepAndLeavesTheRightFile) {
  // Every case runs twice, so the read-ahead path must yield exactly the same lines, failure and
  // file as loading the file directly.
  for (const Case& c : kCases)
    for (bool readAhead : {false, true}) {
      SCOPED_TRACE(c.fixture + " as " + c.operation + (c.readOnly ? " (read-only)" : "") +
                   (readAhead ? ", read ahead" : ""));
      TempFolder folder;
      std::string path = CopyFixture(c.fixture, folder.path());
      // Mode 0444 removes write permission for everyone, so signing in place must fail.
      if (c.readOnly) ::chmod(path.c_str(), 0444);
      Age(path);
      // The stamp is taken after aging, so a rewrite shows as a modification time different from
      // the one recorded here.
      FileStamp before = Stamp(path);

      RequestRun run(path, c.operation, readAhead);

      // The first two lines come from locating the file and always precede the case's own lines.
      std::vector<std::string> expected = {"Xml kommunikáció típusa: \"" + c.operation + "\" ",
                                           "Beküldendő xml fájl elérése: \"" + path + "\" "};
      for (const std::string& line : c.lines) expected.push_back(StringCsere(line, "{file}", path));
      EXPECT_EQ(Messages(run.log), expected);
      if (c.failure.empty()) {
        EXPECT_EQ(run.failure, "");
      } else {
        // Only a fragment of the failure is matched, because the full message may carry more text
        // around it.
        EXPECT_NE(run.failure.find(c.failure), std::string::npos) << run.failure;
      }
      // Exactly one entry, the fixture itself, must remain in the folder.
      EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{c.fixture});

      FileStamp after = Stamp(path);
      // An empty digest means the request must not be rewritten: the bytes and the modification
      // time, down to nanoseconds, must be unchanged.
      if (c.digest.empty()) {
        EXPECT_EQ(after.bytes, before.bytes);
        EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
        EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
        continue;
      }
      // Everything the host wrote stays, apart from the signature text.
      EXPECT_TRUE(after.bytes.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\""))
          << after.bytes;
      // Puts the digest where the host wrote the unhashed text, between ">" and "<", so that only
      // the element's whole text matches and a longer text containing it does not.
      std::string hostsWithDigest =
          StringCsere(before.bytes, ">" + c.unsigned_ + "<", ">" + c.digest + "<");
      // If the unhashed text were not found as an element's whole text, the comparison below would
      // test nothing, so the case stops here.
      ASSERT_NE(hostsWithDigest, before.bytes);
      // The comparison is canonical because the written file may differ from the host's in
      // encoding and declaration (the windows-1250 fixture comes back as UTF-8) while the content
      // must stay the same.
      EXPECT_EQ(CanonicalXml(after.bytes), CanonicalXml(hostsWithDigest));
    }
}

TEST(RequestSigning, KeepsTheStandaloneDeclarationAndHungarianLetters) {
  TempFolder folder;
  std::string path = CopyFixture("token_exchange_v2.xml", folder.path());
  RequestRun run(path);
  ASSERT_EQ(run.failure, "");
  std::string bytes = ReadFile(path);
  // The v2 fixture is windows-1250. After signing, this text must read correctly as UTF-8,
  // including the long dash and "ő".
  EXPECT_NE(bytes.find("Tobrin Számlázó – Győr"), std::string::npos);

  // A second fixture in the same folder; this one declares standalone="yes", and the declaration
  // must survive the rewrite together with the UTF-8 encoding.
  path = CopyFixture("manage_invoice_v3_one.xml", folder.path());
  RequestRun signedOne(path);
  ASSERT_EQ(signedOne.failure, "");
  EXPECT_TRUE(
      ReadFile(path).starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"));
}

TEST(RequestSigning, SignsARelativePathInTheCurrentFolder) {
  TempFolder folder;
  CopyFixture("manage_invoice_v3_one.xml", folder.path());
  // The working directory is restored right after the run, before any expectation, so the later
  // checks and other tests run from the original folder.
  std::string previous = std::filesystem::current_path();
  ASSERT_EQ(::chdir(folder.path().c_str()), 0);
  RequestRun run("manage_invoice_v3_one.xml");
  ASSERT_EQ(::chdir(previous.c_str()), 0);

  EXPECT_EQ(run.failure, "");
  EXPECT_EQ(run.job.KuldendoXmlFajlElerese, "manage_invoice_v3_one.xml");
  // The response path stays relative like the request path: same stem with "_NAV_valasz.xml"
  // appended.
  EXPECT_EQ(run.job.VisszakapottXmlFajlElerese, "manage_invoice_v3_one_NAV_valasz.xml");
  EXPECT_NE(ReadFile(folder.file("manage_invoice_v3_one.xml")).find(">" + kSignedOne + "<"),
            std::string::npos);
}

// A write that breaks off half-way (here: the file size limit) leaves the
// host's file whole and no temporary file behind.
TEST(RequestSigning, AFailedWriteLeavesTheHostsFileWhole) {
  TempFolder folder;
  std::string path = CopyFixture("manage_invoice_v3_two.xml", folder.path());
  std::string hosts = ReadFile(path);

  // The soft file size limit is lowered to 512 bytes for this run only; the signed file is larger,
  // so the write breaks off part way.
  rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  // Without ignoring SIGXFSZ, exceeding the limit would kill the test process instead of making
  // the write fail with an error.
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  small.rlim_cur = 512;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  RequestRun run(path);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);

  EXPECT_NE(run.failure.find("Cannot write"), std::string::npos) << run.failure;
  // The host's file keeps its original bytes, and the folder holds nothing but that file.
  EXPECT_EQ(ReadFile(path), hosts);
  EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::string>{"manage_invoice_v3_two.xml"});
}

TEST(SetElementText, KeepsEveryCharacter) {
  XmlDocument doc = XmlDocument::parseUtf8("<r><s a=\"1\">old<!-- note --></s></r>");
  // The root's first child is <s>, since the source has no whitespace between the elements.
  xmlNode* s = doc.documentElement()->children;
  // The text mixes a bare ampersand, an already escaped entity, angle brackets, quotes and a
  // Hungarian letter. After serializing and parsing again, each must read back exactly as given.
  const std::string text = "A&B &amp; <c> \"ő\"";
  SetElementText(s, text);
  XmlDocument again = XmlDocument::parseUtf8(doc.toUtf8());
  xmlNode* s2 = again.documentElement()->children;
  EXPECT_EQ(ElementText(s2), text);
  // The attribute on <s> must survive replacing the element's text.
  xmlChar* a = xmlGetProp(s2, reinterpret_cast<const xmlChar*>("a"));
  EXPECT_NE(a, nullptr);
  xmlFree(a);
}
