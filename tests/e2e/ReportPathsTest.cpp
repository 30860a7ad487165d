// Whole runs of the program, one per way an exchange can end: what the host
// receives, what the log shows and keeps, and the answer file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "NavMock.h"
#include "ProgramRun.h"
#include "Requests.h"
#include "core/TextHelpers.h"
#include "support/BusTestSupport.h"
#include "support/TempFolder.h"
#include "xml/XmlDocument.h"

namespace {

using navmock::Scenario;

// Given to the service's options in the tests below, so its success answers carry this identifier;
// the cases list it among the expected report values, so both must change together.
constexpr const char* kTransactionId = "E2ETRANZAKCIO042";

// One whole run: what the service does, what the host passes, and what the host, the screen and
// the disk must show afterwards.
struct PathCase {
  const char* name;
  // With no scenario no NavMock is built, so the endpoint keeps port 0 and an empty CA file and
  // the connection is refused.
  std::optional<Scenario> scenario;     // none: nothing listens
  // The marker `{request}` is replaced in every parameter by the path of the prepared request for
  // the chosen operation and this version.
  std::vector<std::string> parameters;  // the host's; {request} is the prepared file
  // Also picks the endpoint family checked below: "1.1" has none, "2.0" is "v2/", any other
  // version is "v3/".
  const char* version;                  // of the prepared request
  // The report values after the job identifier, as the program logs them;
  // {token} is the exchange token the stand-in issued, {encoded} the
  // encoded token its answer held.
  std::vector<std::string> values;
  // A log line (its beginning) that shows the path; {folder} is the
  // program folder.
  std::string line;
  // True: exactly one request reached the service and the answer file holds its bytes. False: the
  // answer file must not exist, even when the request was sent.
  bool answerStored;
  // Copied into navmock's options as they are, so 0 leaves the scenario's own status.
  int status = 0;  // of navmock's error scenarios; 0: their default
};

// Marker texts: the test replaces `{token}` with the first token the service issued and
// `{encoded}` with the encodedExchangeToken text of its last answer, in report values and in the
// log line.
const std::string kToken = "{token}";
const std::string kEncoded = "{encoded}";
const std::string kRequest = "{request}";
// Shared by the runs whose request went out but came back with no usable answer (an empty 200 and
// a connection closed after the request was read).
const std::string kOutcomeUnknownLine =
    "A kérés elment, de a NAV válasza nem érkezett meg: nem tudható, hogy a NAV befogadta-e. "
    "Újraküldés előtt ellenőrizni kell. ";

// Each case's `values` holds six strings; with the job identifier in front they make the seven
// report lines. The first is upper-cased for the host, the third may be a marker, and the sixth is
// the reason line's value. An "ERROR" first value with a sixth starting "Az_xml" marks the general
// failure path, which the test checks further.
const PathCase kPaths[] = {
    // An empty argument is no parameter at all, so the host can only leave
    // the operation out by giving the job identifier alone.
    {"NoOperation",
     Scenario::Ok,
     {kJob},
     "3.0",
     {"2_parameter_hiba", "3_parameter_hiba", "4_parameter_hiba", "5_parameter_hiba", "",
      "NO_OPERATION"},
     "A program nem kapott paramétert. Nem hajtott végre műveletet. ",
     false},
    {"BlankOperation",
     Scenario::Ok,
     {kJob, "   ", kRequest, kInvoice},
     "3.0",
     {"2_parameter_hiba", "3_parameter_hiba", "4_parameter_hiba", "5_parameter_hiba", "",
      "NO_OPERATION"},
     "A program nem kapott paramétert. Nem hajtott végre műveletet. ",
     false},
    {"RequestFileMissing",
     Scenario::Ok,
     {kJob, "manageInvoice", "requests/nincs_ilyen.xml", kInvoice},
     "3.0",
     {"2_parameter_hiba", "manageInvoice", "4_parameter_hiba", "5_parameter_hiba", "",
      "REQUEST_FILE_NOT_FOUND"},
     "Nem elérhető a \"requests/nincs_ilyen.xml\" nevű fájl. ",
     false},
    // Parameters are the host's alone, whatever they look like.
    {"ParametersLikeToolkitOptions",
     Scenario::Ok,
     {kJob, "-platform", "nincs", "-reverse"},
     "3.0",
     {"2_parameter_hiba", "-platform", "4_parameter_hiba", "5_parameter_hiba", "",
      "REQUEST_FILE_NOT_FOUND"},
     "Nem elérhető a \"nincs\" nevű fájl. ",
     false},
    {"ConnectionRefused",
     std::nullopt,
     {kJob, "manageInvoice", kRequest, kInvoice},
     "3.0",
     {"2_parameter_hiba", "manageInvoice", "4_parameter_hiba", "5_parameter_hiba", "",
      "REQUEST_NOT_SENT"},
     "A kérés nem jutott el a NAV szerveréhez, újraküldhető. ",
     false},
    {"ErrorPage",
     Scenario::ErrorHtml,
     {kJob, "manageInvoice", kRequest, kInvoice},
     "3.0",
     {"2_parameter_hiba", "manageInvoice", "4_parameter_hiba", "5_parameter_hiba", "",
      "OUTCOME_UNKNOWN"},
     "Hiba történt a NAV Online Számla szerveréhez csatlakozás közben: HTTP/1.1 500 "
     "Internal Server Error",
     false},
    {"EmptyAnswer",
     Scenario::Empty200,
     {kJob, "manageInvoice", kRequest, kInvoice},
     "3.0",
     {"2_parameter_hiba", "manageInvoice", "4_parameter_hiba", "5_parameter_hiba", "",
      "OUTCOME_UNKNOWN"},
     kOutcomeUnknownLine,
     false},
    {"ClosedOnceTheRequestWasRead",
     Scenario::CloseAfterRequest,
     {kJob, "manageInvoice", kRequest, kInvoice},
     "3.0",
     {"2_parameter_hiba", "manageInvoice", "4_parameter_hiba", "5_parameter_hiba", "",
      "OUTCOME_UNKNOWN"},
     kOutcomeUnknownLine,
     false},
    {"GatewayTimeoutPage",
     Scenario::GatewayTimeout,
     {kJob, "manageInvoice", kRequest, kInvoice},
     "3.0",
     {"2_parameter_hiba", "manageInvoice", "4_parameter_hiba", "5_parameter_hiba", "",
      "OUTCOME_UNKNOWN"},
     "Hiba történt a NAV Online Számla szerveréhez csatlakozás közben: HTTP/1.1 504 Gateway "
     "Timeout",
     false},
    // A success answer with an error status is not taken for a success.
    {"SuccessBodyWithStatus500",
     Scenario::Ok,
     {kJob, "manageInvoice", kRequest, kInvoice},
     "3.0",
     {"ERROR", "manageInvoice", kTransactionId, kInvoice, kInvoice, "HTTP_500"},
     "Hiba történt a NAV Online Számla szerveréhez csatlakozás közben: HTTP/1.1 500 "
     "Internal Server Error",
     true,
     500},
    {"UnrecognisedAnswer",
     Scenario::Ok,
     {kJob, "queryInvoiceData", kRequest, kInvoice},
     "3.0",
     {"2_parameter_hiba", "queryInvoiceData", "4_parameter_hiba", "5_parameter_hiba", "",
      "UNRECOGNISED_ANSWER"},
     "Visszakapott xml metése \"{folder}requests/queryInvoiceData_3.0_NAV_valasz.xml\" néven. ",
     true},
    {"TokenExchange",
     Scenario::Ok,
     {kJob, "tokenExchange", kRequest, kInvoice},
     "3.0",
     {"OK", "tokenExchange", kToken, "5_parameter_hiba", "", ""},
     "NAV szerver üzente: \"{token}\" ",
     true},
    // A token that does not decode with the account's key fails the
    // exchange; the host gets the encoded token and the reason.
    {"TokenEncryptedWithAnotherKey",
     Scenario::WrongExchangeKey,
     {kJob, "tokenExchange", kRequest, kInvoice},
     "3.0",
     {"ERROR", "tokenExchange", kEncoded, "5_parameter_hiba", "",
      "Az_xml_beküldő_prg_hibára_futott:_Invalid_data"},
     "Hiba: \"Invalid data\" ",
     true},
    {"GeneralErrorWithStatus200",
     Scenario::GeneralError200,
     {kJob, "manageInvoice", kRequest, kInvoice},
     "2.0",
     {"ERROR", "manageInvoice", "A_kérés_nem_hajtható_végre:_érvénytelen_adatok.",
      "5_parameter_hiba", "", "INVALID_REQUEST"},
     "NAV szerver üzente: \"A kérés nem hajtható végre: érvénytelen adatok.\" ",
     true},
    // The service's error answer comes with an error status: the failure is
    // logged, and the answer is still stored and interpreted.
    {"GeneralErrorWithStatus400",
     Scenario::ErrorXml,
     {kJob, "manageInvoice", kRequest, kInvoice},
     "3.0",
     {"ERROR", "manageInvoice", "Technikai_hiba_történt,_kérjük_próbálja_újra_később.",
      "5_parameter_hiba", "", "OPERATION_FAILED"},
     "Hiba történt a NAV Online Számla szerveréhez csatlakozás közben: HTTP/1.1 400 Bad Request",
     true,
     400},
    // The service's answer to an unknown operation or a malformed request.
    {"GeneralExceptionWithStatus400",
     Scenario::GeneralException,
     {kJob, "manageInvoice", kRequest, kInvoice},
     "3.0",
     {"ERROR", "manageInvoice", "Nincs_ilyen_művelet!", "5_parameter_hiba", "", "OPERATION_FAILED"},
     "Hiba történt a NAV Online Számla szerveréhez csatlakozás közben: HTTP/1.1 400 Bad Request",
     true,
     400},
    {"GeneralExceptionWithStatus500",
     Scenario::GeneralException,
     {kJob, "queryTaxpayer", kRequest, kInvoice},
     "2.0",
     {"ERROR", "queryTaxpayer", "Nincs_ilyen_művelet!", "5_parameter_hiba", "", "OPERATION_FAILED"},
     "Hiba történt a NAV Online Számla szerveréhez csatlakozás közben: HTTP/1.1 500 "
     "Internal Server Error",
     true,
     500},
    {"Taxpayer",
     Scenario::Ok,
     {kJob, "queryTaxpayer", kRequest, kInvoice},
     "2.0",
     {"OK", "queryTaxpayer", "true", "5_parameter_hiba", "", ""},
     "A NAV szervere \"QueryTaxpayerResponse\" választ küldött.",
     true},
    {"TaxpayerNotValid",
     Scenario::TaxpayerInvalid,
     {kJob, "queryTaxpayer", kRequest, kInvoice},
     "3.0",
     {"OK", "queryTaxpayer", "false", "5_parameter_hiba", "", ""},
     "NAV szerver üzente: \"false\" ",
     true},
    {"TaxpayerRefused",
     Scenario::FuncCodeError,
     {kJob, "queryTaxpayer", kRequest, kInvoice},
     "3.0",
     {"ERROR", "queryTaxpayer", "Érvénytelen_művelet,_a_kérés_elutasítva.", "5_parameter_hiba", "",
      "INVALID_OPERATION"},
     "A NAV szervere \"QueryTaxpayerResponse\" választ küldött.",
     true},
    {"TaxpayerErrorCode",
     Scenario::TaxpayerError,
     {kJob, "queryTaxpayer", kRequest, kInvoice},
     "3.0",
     {"ERROR", "queryTaxpayer", "4_parameter_hiba", "5_parameter_hiba", "", "INVALID_REQUEST"},
     "NAV szerver hibakódja: \"INVALID_REQUEST\" ",
     true},
    // Served as text/xml without a charset: the Hungarian letters of the
    // answer reach the stored file intact (compared below).
    {"TextXmlAnswer",
     Scenario::TextXml,
     {kJob, "queryTaxpayer", kRequest, kInvoice},
     "3.0",
     {"OK", "queryTaxpayer", "true", "5_parameter_hiba", "", ""},
     "Csatlakozás a NAV Online Számla szerveréhez megtörtént. ",
     true},
    {"ManageInvoice",
     Scenario::Ok,
     {kJob, "manageInvoice", kRequest, kInvoice},
     "3.0",
     {"OK", "manageInvoice", kTransactionId, kInvoice, kInvoice, ""},
     "A NAV szervere \"ManageInvoiceResponse\" választ küldött.",
     true},
    {"ManageInvoiceWithoutInvoiceId",
     Scenario::Ok,
     {kJob, "manageInvoice", kRequest},
     "1.1",
     {"OK", "manageInvoice", kTransactionId, "5_parameter_hiba", "", ""},
     "A NAV szervere \"ManageInvoiceResponse\" választ küldött.",
     true},
    {"InvoiceCheck",
     Scenario::Ok,
     {kJob, "queryInvoiceCheck", kRequest, kInvoice},
     "2.0",
     {"OK", "queryInvoiceCheck", "true", kInvoice, "", ""},
     "invoiceCheckResult csomópont megvan",
     true},
    {"InvoiceCheckTrue",
     Scenario::Ok,
     {kJob, "queryInvoiceCheck", kRequest, kInvoice},
     "3.0",
     {"OK", "queryInvoiceCheck", "true", kInvoice, "", ""},
     "invoiceCheckResult csomópont megvan",
     true},
    {"InvoiceCheckFalse",
     Scenario::InvoiceCheckFalse,
     {kJob, "queryInvoiceCheck", kRequest, kInvoice},
     "3.0",
     {"OK", "queryInvoiceCheck", "false", kInvoice, "", ""},
     "NAV szerver üzente: \"false\" ",
     true},
    {"InvoiceStatus",
     Scenario::Validation,
     {kJob, "queryInvoiceStatus", kRequest, kInvoice},
     "1.1",
     {"OK", "queryInvoiceStatus", "ABORTED", kInvoice,
      "A_számla_sorszáma_már_szerepel_a_rendszerben_(ő).", ""},
     "A NAV szervere \"QueryInvoiceStatusResponse\" választ küldött.",
     true},
    {"TransactionStatus",
     Scenario::Ok,
     {kJob, "queryTransactionStatus", kRequest, kInvoice},
     "3.0",
     {"OK", "queryTransactionStatus", "DONE", kInvoice, "", ""},
     "businessValidationMessages csomópont nincs",
     true},
    {"TransactionStatusWithValidation",
     Scenario::Validation,
     {kJob, "queryTransactionStatus", kRequest, kInvoice},
     "3.0",
     {"OK", "queryTransactionStatus", "ABORTED", kInvoice,
      "INVOICE_NUMBER_NOT_UNIQUE_A_számla_sorszáma_már_szerepel_a_rendszerben_(ő).", ""},
     "NAV szerver válasza: \"A számla sorszáma már szerepel a rendszerben (ő).\" ",
     true},
    // Without an invoice status the function code stands in for it.
    {"TransactionStatusRefused",
     Scenario::FuncCodeError,
     {kJob, "queryTransactionStatus", kRequest, kInvoice},
     "2.0",
     {"ERROR", "queryTransactionStatus", "ERROR", kInvoice, "", ""},
     "NAV szerver \"funkciókódja\" az xml fájlra: \"ERROR\" ",
     true},
    // The service's later operations.
    {"ManageAnnulment",
     Scenario::Ok,
     {kJob, "manageAnnulment", kRequest, kInvoice},
     "3.0",
     {"OK", "manageAnnulment", kTransactionId, kInvoice, kInvoice, ""},
     "A NAV szervere \"ManageAnnulmentResponse\" választ küldött.",
     true},
    {"ManageAnnulmentV2",
     Scenario::Ok,
     {kJob, "manageAnnulment", kRequest, kInvoice},
     "2.0",
     {"OK", "manageAnnulment", kTransactionId, kInvoice, kInvoice, ""},
     "Kódolatlan requestSignature = \"RIDORV",
     true},
    {"ManageAnnulmentRefused",
     Scenario::FuncCodeError,
     {kJob, "manageAnnulment", kRequest, kInvoice},
     "3.0",
     {"ERROR", "manageAnnulment", "4_parameter_hiba", kInvoice, kInvoice, ""},
     "ns3:transactionId csomópont nincs a válasz xml fájlban.",
     true},
    {"TransactionList",
     Scenario::Ok,
     {kJob, "queryTransactionList", kRequest, kInvoice},
     "3.0",
     {"OK", "queryTransactionList", "1", kInvoice, "1/1", ""},
     "A NAV szervere \"QueryTransactionListResponse\" választ küldött.",
     true},
    {"TransactionListEmpty",
     Scenario::EmptyList,
     {kJob, "queryTransactionList", kRequest, kInvoice},
     "3.0",
     {"OK", "queryTransactionList", "0", kInvoice, "1/0", ""},
     "NAV szerver üzente: \"0\" ",
     true},
    {"TransactionListOfSeveralV2",
     Scenario::SeveralTransactions,
     {kJob, "queryTransactionList", kRequest, kInvoice},
     "2.0",
     {"OK", "queryTransactionList", "3", kInvoice, "1/1", ""},
     "NAV szerver válasza: \"1/1\" ",
     true},
    {"TransactionListRefused",
     Scenario::FuncCodeError,
     {kJob, "queryTransactionList", kRequest},
     "2.0",
     {"ERROR", "queryTransactionList", "4_parameter_hiba", "5_parameter_hiba", "", ""},
     "ns3:transactionListResult csomópont nincs a válasz xml fájlban.",
     true},
    {"InvoiceDigestOfSeveralPages",
     Scenario::SeveralPages,
     {kJob, "queryInvoiceDigest", kRequest, kInvoice},
     "3.0",
     {"OK", "queryInvoiceDigest", "2", kInvoice, "1/3", ""},
     "A NAV szervere \"QueryInvoiceDigestResponse\" választ küldött.",
     true},
    {"InvoiceDigestV2",
     Scenario::Ok,
     {kJob, "queryInvoiceDigest", kRequest, kInvoice},
     "2.0",
     {"OK", "queryInvoiceDigest", "1", kInvoice, "1/1", ""},
     "Kódolatlan requestSignature = \"",
     true},
    {"InvoiceChainDigest",
     Scenario::Ok,
     {kJob, "queryInvoiceChainDigest", kRequest, kInvoice},
     "3.0",
     {"OK", "queryInvoiceChainDigest", "1", kInvoice, "1/1", ""},
     "A NAV szervere \"QueryInvoiceChainDigestResponse\" választ küldött.",
     true},
    {"InvoiceChainDigestEmptyV2",
     Scenario::EmptyList,
     {kJob, "queryInvoiceChainDigest", kRequest, kInvoice},
     "2.0",
     {"OK", "queryInvoiceChainDigest", "0", kInvoice, "1/0", ""},
     "A NAV szervere \"QueryInvoiceChainDigestResponse\" választ küldött.",
     true},
    // An answer that cannot be read ends in the general failure path: the
    // log keeps the error's text, the host gets it with underscores.
    {"GeneralFailure",
     Scenario::Html200,
     {kJob, "manageInvoice", kRequest, kInvoice},
     "3.0",
     {"ERROR", "manageInvoice", "4_parameter_hiba", "5_parameter_hiba", "",
      "Az_xml_beküldő_prg_hibára_futott:_The_XML_document_carries_a_DOCTYPE_declaration,_which_"
      "is_not_accepted"},
     "Hiba: \"The XML document carries a DOCTYPE declaration, which is not accepted\" ",
     false},
};

// Replaces every occurrence, resuming after the inserted text so a replacement that contains
// `what` is not scanned again; Replace("a{x}b{x}", "{x}", "1") gives "a1b1".
std::string Replace(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// The text of the element that `start` opens, at or after `from`.
std::string Between(const std::string& text, const std::string& start, std::size_t from) {
  // A missing opening tag yields an empty string, which the callers' inequality and hash checks
  // then catch.
  std::size_t begin = text.find(start, from);
  if (begin == std::string::npos) return {};
  begin += start.size();
  // Takes text up to the next '<'; when there is none, find gives npos and substr clamps the
  // count, so the rest of the text is returned.
  return text.substr(begin, text.find('<', begin) - begin);
}

// Joins with single spaces and no leading space, as the DDE log line shows the values. An empty
// value in the middle leaves two spaces: {"A", "", "B"} gives "A  B", which is what the empty
// report values produce.
std::string Joined(const std::vector<std::string>& values) {
  std::string text;
  for (const std::string& value : values) text += (text.empty() ? "" : " ") + value;
  return text;
}

// gtest prints a parameter with this on failure, so only the case name appears instead of a dump
// of the struct.
void PrintTo(const PathCase& path, std::ostream* out) { *out << path.name; }

class ReportPathTest : public testing::TestWithParam<PathCase> {};

TEST_P(ReportPathTest, HostReceivesTheOutcome) {
  const PathCase& path = GetParam();
  // Optional so that the case without a scenario can run with nothing listening at all.
  std::optional<navmock::NavMock> nav;
  NavEndpoint endpoint;
  if (path.scenario) {
    navmock::Options options;
    options.scenario = *path.scenario;
    options.status = path.status;
    options.transactionId = kTransactionId;
    nav.emplace(options);
    endpoint = {nav->port(), nav->caFile()};
  }
  // The host process is started before the program and lives until the test ends; whatever report
  // it receives is recorded in `record`, which is read back below.
  TempFolder hostFolder;
  std::string record = hostFolder.file("reports");
  TobrinErpProcess host({"--record", QString::fromStdString(record)});

  ProgramRun run;
  // The operation names the prepared request and answer file. Without a second parameter or with a
  // blank one (NoOperation, BlankOperation), manageInvoice is used, so the paths still resolve and
  // the answer file can be shown not to exist.
  std::string operation = path.parameters.size() < 2 || Trim(path.parameters[1]).empty()
                              ? "manageInvoice"
                              : path.parameters[1];
  std::vector<std::string> parameters = path.parameters;
  for (std::string& parameter : parameters) {
    // Every parameter goes through Replace; parameters without the marker come out unchanged.
    parameter = Replace(parameter, kRequest, run.request(operation, path.version));
  }
  run.start(parameters, endpoint);
  // Every path here, error paths included, ends with exit code 0; the outcome is judged by the
  // report, the log and the files, not the exit status.
  ASSERT_EQ(run.waitForExit(15s), 0) << run.output();

  std::string token;
  // Stays empty when no service ran or it issued no token; the guards below keep an empty token
  // from passing unnoticed.
  if (nav && !nav->issuedTokens().empty()) token = nav->issuedTokens().front();
  std::string encoded;
  // Only the last answer is searched, since at most one request is expected in the cases that use
  // `{encoded}`.
  if (nav && !nav->requests().empty()) {
    const std::string answer = nav->requests().back().answer;
    // Matching on the element name with its closing '>' finds the tag with any namespace prefix:
    // "<ns2:encodedExchangeToken>abc<" gives "abc".
    std::size_t start = answer.find("encodedExchangeToken>");
    if (start != std::string::npos) {
      start += std::string("encodedExchangeToken>").size();
      encoded = answer.substr(start, answer.find('<', start) - start);
    }
  }
  // The expected report values as the program logs them: the job identifier, then the case's six
  // values with markers filled in.
  std::vector<std::string> values{kJob};
  for (const std::string& value : path.values) {
    values.push_back(Replace(Replace(value, kToken, token), kEncoded, encoded));
  }
  // An empty substitution would turn the marker into an empty expectation that a report with
  // nothing in that place could still meet, so the run fails here instead.
  if (path.values.at(2) == kEncoded) {
    ASSERT_FALSE(encoded.empty()) << "no encoded token was answered";
  }
  if (path.values.at(2) == kToken) {
    ASSERT_FALSE(token.empty()) << "no token was issued";
  }

  // The host gets the function code in capitals; the log shows it as it was.
  std::vector<std::string> reported = values;
  // Only the first value after the job identifier is upper-cased, for example "2_parameter_hiba"
  // becomes "2_PARAMETER_HIBA"; the DDE log line below keeps the original case.
  reported[1] = AsciiUpper(reported[1]);
  // Compares the whole block byte for byte, CR LF endings and the closing zero byte included.
  EXPECT_EQ(ReadFile(record), ReportBlock(reported));

  std::vector<std::string> screen = run.screen();
  // The DDE line must appear exactly once, with the values as they were before upper-casing.
  EXPECT_EQ(Count(screen, "Tobrinnak DDE Uzenet: " + Joined(values)), 1) << run.output();
  // `run.folder()` ends in '/', so "{folder}requests/..." becomes a full path to the stored
  // answer.
  std::string line = Replace(Replace(path.line, "{folder}", run.folder()), kToken, token);
  // Taken by the cases TokenEncryptedWithAnotherKey and GeneralFailure.
  if (path.values.at(0) == "ERROR" && path.values.at(5).starts_with("Az_xml")) {
    // A general failure: the failure lines, and no highlight line of the
    // summary after them.
    int failed = IndexOf(screen, "Az xml beküldő prg hibára futott.");
    ASSERT_GE(failed, 0) << run.output();
    // at() turns a failure line that is the last one into a thrown exception, which gtest reports,
    // rather than a read past the end.
    EXPECT_TRUE(screen.at(static_cast<std::size_t>(failed) + 1).starts_with("Hiba: \""));
    EXPECT_EQ(CountStartingWith(screen, "NAV szerver \"funkciókódja\""), 0) << run.output();
    // For a token that does not decode, the decoding error must be logged just before the failure
    // line; ASSERT_GE keeps the index from going below zero.
    if (path.scenario == Scenario::WrongExchangeKey) {
      ASSERT_GE(failed, 1);
      EXPECT_EQ(screen.at(static_cast<std::size_t>(failed) - 1),
                "Token dekódolás és decryptálás hibára futott: \"Invalid data\" ");
    }
  }
  // A prefix match, so a case can give only the start of a line whose rest varies, such as the
  // signature text of ManageAnnulmentV2.
  EXPECT_EQ(CountStartingWith(screen, line), 1) << line << "\n" << run.output();
  ExpectLogFileEndsWithReport(run);
  // On every path the screen ends with the host's default reply followed by the automatic closing
  // line.
  ASSERT_GE(screen.size(), 2u);
  EXPECT_EQ(screen[screen.size() - 2], kDefaultReply);
  EXPECT_EQ(screen.back(), kClosing);

  std::string answerFile = run.answerFile(operation, path.version);
  if (path.answerStored) {
    ASSERT_TRUE(nav && !nav->requests().empty());
    // One request, to the operation's endpoint of the request's version.
    std::string family = path.version == std::string("1.1")   ? ""
                         : path.version == std::string("2.0") ? "v2/"
                                                              : "v3/";
    // Exactly one request: the program does not retry on any of these paths.
    EXPECT_EQ(nav->requests().size(), 1u);
    EXPECT_EQ(nav->requests().back().path, "/invoiceService/" + family + operation);
    // The file holds the very bytes the service answered.
    EXPECT_TRUE(ReadFile(answerFile) == nav->requests().back().answer)
        << ReadFile(answerFile) << "\n"
        << nav->requests().back().answer;
  } else {
    // Checked for every case with answerStored false, including those whose request was sent or
    // whose answer could not be read.
    EXPECT_FALSE(std::filesystem::exists(answerFile));
  }
}

// Test names come from the case names, so each name must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Paths, ReportPathTest, testing::ValuesIn(kPaths),
                         [](const testing::TestParamInfo<PathCase>& info) {
                           return std::string(info.param.name);
                         });

// A technical annulment is signed over every annulment of the request: the
// service accepts the signature, and the log shows each annulment's hash.
TEST(AnnulmentSignatureTest, EveryAnnulmentIsHashedAndTheServiceAcceptsIt) {
  // The default scenario answers with success, and its answer carries this transaction identifier.
  navmock::Options options;
  options.transactionId = kTransactionId;
  navmock::NavMock nav(options);
  TempFolder hostFolder;
  std::string record = hostFolder.file("reports");
  TobrinErpProcess host({"--record", QString::fromStdString(record)});

  ProgramRun run;
  std::string request = run.request("manageAnnulment", "3.0");
  // Read before the run so the expected hashes come from the same annulment texts the program will
  // sign.
  const std::string hostText = ReadFile(request);
  std::string unhashed = Between(hostText, "<common:requestSignature>", 0);
  std::string first = Between(hostText, "<invoiceAnnulment>", 0);
  // Searching from where the first annulment's text lies skips the first opening tag, so the next
  // opening tag found is the second annulment's.
  std::string second = Between(hostText, "<invoiceAnnulment>", hostText.find(first));
  // Two equal texts would give equal hashes, and the order check below could no longer tell the
  // annulments apart.
  ASSERT_NE(first, second);
  // Each index hash is the SHA3-512 hex of "ANNUL" joined to that annulment's text; the signature
  // text is the unhashed signature followed by I1 and then I2, in request order.
  std::string I1 = navmock::Sha3Hex("ANNUL" + first);
  std::string I2 = navmock::Sha3Hex("ANNUL" + second);

  run.start({kJob, "manageAnnulment", request, kInvoice}, {nav.port(), nav.caFile()});
  ASSERT_EQ(run.waitForExit(15s), 0) << run.output();

  std::vector<std::string> screen = run.screen();
  const std::vector<std::string> expected = {
      "annulmentOperation: \"ANNUL\" ",
      "ANNUL + invoiceAnnulment BASE64, első index hash: \"ANNUL" + first + "\" ",
      "SHA3-512 első index hash: \"" + I1 + "\" ",
      "annulmentOperation: \"ANNUL\" ",
      "ANNUL + invoiceAnnulment BASE64, első index hash: \"ANNUL" + second + "\" ",
      "SHA3-512 első index hash: \"" + I2 + "\" ",
      "Kódolatlan common:requestSignature = \"" + unhashed + I1 + I2 + "\" ",
      "SHA3-512 common:requestSignature = \"" + navmock::Sha3Hex(unhashed + I1 + I2) + "\" ",
  };
  // The eight lines are looked for as one unbroken run starting at the first "annulmentOperation"
  // line.
  int at = IndexOf(screen, expected.front());
  ASSERT_GE(at, 0) << run.output();
  ASSERT_GE(screen.size(), at + expected.size());
  EXPECT_EQ(std::vector<std::string>(screen.begin() + at, screen.begin() + at + expected.size()),
            expected);
  // An annulment request logs no invoice hashes, so no invoiceOperation line may appear anywhere.
  EXPECT_EQ(CountStartingWith(screen, "invoiceOperation: "), 0);

  // The service recomputed the same signature.
  ASSERT_EQ(nav.requests().size(), 1u);
  // A 200 from the service, and an OK report with the transaction identifier, show that the
  // program's signature matched.
  EXPECT_EQ(nav.requests().front().status, 200);
  EXPECT_EQ(ReadFile(record),
            ReportBlock({kJob, "OK", "manageAnnulment", kTransactionId, kInvoice, kInvoice, ""}));
}

// Data missing from the one operation of a request is passed over in the
// signature, for an annulment as for an invoice, and the service refuses
// the signature; its error answer reaches the host.
struct MissingDataCase {
  const char* name;
  const char* operation;
  // Removed together with its tags, and only its last occurrence.
  const char* element;  // the data element taken out of the prepared request
};

void PrintTo(const MissingDataCase& c, std::ostream* out) { *out << c.name; }

class MissingDataTest : public testing::TestWithParam<MissingDataCase> {};

TEST_P(MissingDataTest, TheServiceRefusesTheSignature) {
  const MissingDataCase& c = GetParam();
  navmock::NavMock nav;
  TempFolder hostFolder;
  std::string record = hostFolder.file("reports");
  TobrinErpProcess host({"--record", QString::fromStdString(record)});

  ProgramRun run;
  std::string request = run.request(c.operation, "3.0");
  std::string text = ReadFile(request);
  std::string open = std::string("<") + c.element + ">";
  std::string close = std::string("</") + c.element + ">";
  // The last one: for an annulment, the second of its two annulments.
  std::size_t from = text.rfind(open);
  // Stops the test if the prepared request has no such element, since the erase below would
  // otherwise work from npos.
  ASSERT_NE(from, std::string::npos);
  // The erased length runs from the opening tag through the end of the matching closing tag: an
  // opening tag at 100 and a 14-character closing tag found at 150 erase 64 characters.
  text.erase(from, text.find(close, from) + close.size() - from);
  // The request file is overwritten in place before the start; the temporary stream is flushed and
  // closed at the end of this statement.
  std::ofstream(request, std::ios::binary | std::ios::trunc) << text;

  run.start({kJob, c.operation, request, kInvoice}, {nav.port(), nav.caFile()});
  ASSERT_EQ(run.waitForExit(15s), 0) << run.output();

  // The service's refusal reaches the host as a report with the service's message and reason, and
  // the run still exits with 0.
  EXPECT_EQ(ReadFile(record), ReportBlock({kJob, "ERROR", c.operation, "Helytelen_kérés_aláírás!",
                                           "5_parameter_hiba", "", "INVALID_REQUEST_SIGNATURE"}));
  std::vector<std::string> screen = run.screen();
  EXPECT_EQ(CountStartingWith(screen,
                              "Hiba történt a NAV Online Számla szerveréhez csatlakozás "
                              "közben: HTTP/1.1 400 Bad Request"),
            1)
      << run.output();
  // A single request, answered with 400: the program does not resend after the refusal.
  ASSERT_EQ(nav.requests().size(), 1u);
  EXPECT_EQ(nav.requests().front().status, 400);
}

// One case per operation whose signature covers its data: an invoice and an annulment.
const MissingDataCase kMissingData[] = {
    {"InvoiceWithoutItsData", "manageInvoice", "invoiceData"},
    {"AnnulmentWithoutItsData", "manageAnnulment", "invoiceAnnulment"},
};

INSTANTIATE_TEST_SUITE_P(Signature, MissingDataTest, testing::ValuesIn(kMissingData),
                         [](const testing::TestParamInfo<MissingDataCase>& info) {
                           return std::string(info.param.name);
                         });

// The host may name the request relative to the program folder, whatever
// folder it starts the program in.
TEST(RequestPathTest, RelativeRequestIsTakenInTheProgramFolder) {
  navmock::Options options;
  options.transactionId = kTransactionId;
  // Set so the expected OK report can name this transaction identifier.
  navmock::NavMock nav(options);
  TempFolder hostFolder;
  std::string record = hostFolder.file("reports");
  TobrinErpProcess host({"--record", QString::fromStdString(record)});

  ProgramRun run;
  TempFolder elsewhere;
  // A file at the same relative path in the starting folder whose content is no valid request;
  // reading it instead of the program folder's copy would not give the OK report expected below.
  elsewhere.write("requests/manageInvoice_3.0.xml", "<nem ez a kérés/>");
  run.start({kJob, "manageInvoice", "requests/manageInvoice_3.0.xml", kInvoice},
            {nav.port(), nav.caFile()}, {}, elsewhere.path());
  ASSERT_EQ(run.waitForExit(15s), 0) << run.output();

  EXPECT_EQ(ReadFile(record),
            ReportBlock({kJob, "OK", "manageInvoice", kTransactionId, kInvoice, kInvoice, ""}));
  // The answer lands beside the request in the program folder, and nothing is written into the
  // starting folder.
  EXPECT_TRUE(std::filesystem::exists(run.answerFile("manageInvoice", "3.0")));
  EXPECT_FALSE(
      std::filesystem::exists(elsewhere.file("requests/manageInvoice_3.0_NAV_valasz.xml")));
}

}  // namespace
