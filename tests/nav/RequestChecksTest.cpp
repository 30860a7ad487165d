// The checks before sending: the service's own samples pass in the form a
// host writes them, and each kind of mistake gives exactly one finding that
// says where and what.

#include "nav/request/RequestChecks.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "core/Log.h"
#include "crypto/Base64.h"
#include "support/LogLines.h"
#include "support/TempFolder.h"
#include "xml/XmlDocument.h"
#include "support/UtcStamp.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// The schema samples: api holds requests and data holds invoices.
const std::string kSamples = std::string(ORVENTO_TEST_FIXTURES) + "/schemas/";
// The signing key the samples' comments give.
const std::string kSigningKey = "ac-ac3a-7f661bff7d342N43CYX4U9FG";
// The other configured key. A signature text built with it is reported as the two keys being
// swapped.
const std::string kExchangeKey = "a6c541OYMO0POHYS";
// Both keys as the checks receive them; the signature text is compared against the first.
const RequestCheckKeys kKeys{kSigningKey, kExchangeKey};
// The program's clock in these tests: 2026-12-13 09:30:15 UTC.
const Clock::time_point kNow = Clock::from_time_t(1797154215);

// Where the text of the first element of that local name lies, whatever its
// prefix. (std::regex recurses per character and cannot take the samples.)
std::pair<std::size_t, std::size_t> TextSpan(const std::string& xml, const std::string& localName) {
  // Visits each '<' in turn. The tag name runs up to the first space, '>' or '/', so a closing tag
  // yields an empty name and never matches. The text runs from just after the opening tag's '>' to
  // the next '<'.
  for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    std::size_t nameEnd = xml.find_first_of(" >/", at + 1);
    std::string name = xml.substr(at + 1, nameEnd - at - 1);
    if (name != localName && !name.ends_with(":" + localName)) continue;
    std::size_t open = xml.find('>', at) + 1;
    return {open, xml.find('<', open)};
  }
  // Throwing makes a test that names an absent element fail at once instead of quietly editing
  // nothing.
  throw std::runtime_error("no " + localName);
}

std::string ElementValue(const std::string& xml, const std::string& localName) {
  auto [begin, end] = TextSpan(xml, localName);
  return xml.substr(begin, end - begin);
}

// Only the first element of that name is changed; later ones keep their text.
std::string WithElement(std::string xml, const std::string& localName, const std::string& value) {
  auto [begin, end] = TextSpan(xml, localName);
  return xml.replace(begin, end - begin, value);
}

// Searching resumes after the inserted text, so a replacement that contains `from` is not replaced
// again and cannot loop.
std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A request as a host leaves it for the program: the time stamp of `time`,
// and in the signature element the unhashed text (request id, the time stamp
// as yyyyMMddHHmmss in UTC, the signing key) in place of the samples'
// finished signatures. `signedAt` and `key` write another text.
std::string HostForm(std::string xml, Clock::time_point time = kNow,
                     std::optional<Clock::time_point> signedAt = std::nullopt,
                     const std::string& key = kSigningKey) {
  // Zero milliseconds, so the stamp and the signing second agree when signedAt is not given.
  xml = WithElement(xml, "timestamp", UtcStamp(time, "%Y-%m-%dT%H:%M:%S.000Z"));
  // Worked example: for request id RID1 at kNow the text is RID1, then 20261213093015, then the
  // key.
  std::string text =
      ElementValue(xml, "requestId") + UtcStamp(signedAt.value_or(time), "%Y%m%d%H%M%S") + key;
  return WithElement(xml, "requestSignature", text);
}

std::string Sample(const std::string& name) { return ReadFile(kSamples + name); }

// Always checks against kNow, so stamps from HostForm's default time are never stale.
std::vector<RequestFinding> Check(const std::string& xml) {
  return RunRequestChecks(XmlDocument::parseUtf8(xml), kKeys, kNow);
}

// One line per finding: an empty result means no findings, and a failure prints them all.
std::string Texts(const std::vector<RequestFinding>& findings) {
  std::string texts;
  for (const RequestFinding& finding : findings) texts += finding.text + "\n";
  return texts;
}

// The window bits of 16 + MAX_WBITS make zlib write a gzip header and trailer instead of a zlib
// stream. The output is sized by deflateBound so a single Z_FINISH call completes, and is then
// trimmed to total_out.
std::string Gzip(const std::string& bytes) {
  z_stream stream{};
  EXPECT_EQ(
      deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
      Z_OK);
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The service's manageInvoice sample with each of its three invoices
// replaced by `invoices` (Base64, gzipped first when `compressed`).
std::string ManageInvoiceWith(const std::vector<std::string>& invoices, bool compressed = false) {
  std::string xml = Sample("api/manageInvoice.xml");
  const std::string open = "<invoiceData>";
  std::size_t replaced = 0;
  for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
    // The first invoice goes to the first invoiceData, the second to the second, and the last one
    // given fills the rest, so a single invoice fills all three. With an empty list, size() - 1
    // wraps and at(0) throws.
    const std::string& invoice = invoices.at(std::min(replaced++, invoices.size() - 1));
    std::size_t begin = at + open.size();
    // The span ends at the next '<', which covers exactly the old Base64 text.
    xml.replace(begin, xml.find('<', begin) - begin,
                Base64Encode(compressed ? Gzip(invoice) : invoice));
  }
  // Guards against a changed sample: exactly three invoiceData elements must have been filled.
  EXPECT_EQ(replaced, 3u);
  // Marks the data as compressed, so the gzipped invoices are read as such.
  if (compressed) xml = WithElement(xml, "compressedContent", "true");
  // HostForm runs last so the signature text uses the request's own id and the fresh stamp.
  return HostForm(xml);
}

const std::string kInvoiceSample = "data/Belfoldi termekertekesites.xml";

// Replaces only the first match and throws when there is none, so a case whose edit missed cannot
// pass as if it were valid.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("no \"" + from + "\" to replace");
  return text.replace(at, from.size(), to);
}

// The same request with the header and the user in the common namespace as
// their default namespace, without a prefix.
std::string CommonUnderADefaultNamespace(const std::string& xml) {
  // Header and user first get the default namespace declaration on their opening tags. Only then
  // are all other common: prefixes dropped, which leaves the children of those two in the
  // namespace they inherit. In the other order the general strip would remove the header and user
  // tags before they could be matched.
  const std::string common = " xmlns=\"http://schemas.nav.gov.hu/NTCA/1.0/common\">";
  std::string unprefixed = ReplacedAll(xml, "<common:header>", "<header" + common);
  unprefixed = ReplacedAll(unprefixed, "<common:user>", "<user" + common);
  return ReplacedAll(ReplacedAll(unprefixed, "<common:", "<"), "</common:", "</");
}

// A version 2.0 request: no schema check, the signature text's rules only.
std::string QueryTaxpayerV2(const std::string& requestId) {
  // The empty timestamp and requestSignature elements are filled in by HostForm.
  return HostForm(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<QueryTaxpayerRequest xmlns=\"http://schemas.nav.gov.hu/OSA/2.0/api\">\n"
      "<header><requestId>" +
      requestId +
      "</requestId><timestamp></timestamp><requestVersion>2.0</requestVersion>"
      "<headerVersion>1.0</headerVersion></header>\n"
      "<user><login>lwilsmn0uqdxe6u</login><passwordHash>2F43</passwordHash>"
      "<taxNumber>11111111</taxNumber><requestSignature></requestSignature></user>\n"
      "<software><softwareId>123456789123456789</softwareId></software>\n"
      "<taxNumber>22222222</taxNumber>\n</QueryTaxpayerRequest>\n");
}

// Every request sample must pass with no findings, except manageInvoice, whose findings must all
// be schema findings about its embedded invoices.
TEST(RequestChecks, EveryRequestSampleOfTheServicePassesInTheHostsForm) {
  for (const auto& entry : fs::directory_iterator(kSamples + "api")) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    std::vector<RequestFinding> findings = Check(HostForm(ReadFile(entry.path().string())));
    if (name != "manageInvoice.xml") {
      EXPECT_TRUE(findings.empty()) << Texts(findings);
      continue;
    }
    // Its three invoices are older drafts that the current schema refuses
    // (privatePersonIndicator); the request itself is valid.
    ASSERT_FALSE(findings.empty());
    for (const RequestFinding& finding : findings) {
      EXPECT_EQ(finding.kind, RequestFinding::Kind::Schema);
      EXPECT_TRUE(finding.text.starts_with("Séma hiba: ")) << finding.text;
      EXPECT_NE(finding.text.find(". invoiceData (a kérés "), std::string::npos) << finding.text;
    }
  }
}

// Each invoice sample is checked twice, as plain Base64 and gzipped. The count guards against an
// empty or misplaced folder passing by running no cases.
TEST(RequestChecks, EveryInvoiceSampleOfTheServicePassesInsideARequestCompressedOrNot) {
  int samples = 0;
  for (const auto& entry : fs::directory_iterator(kSamples + "data")) {
    SCOPED_TRACE(entry.path().filename().string());
    std::string invoice = ReadFile(entry.path().string());
    EXPECT_EQ(Texts(Check(ManageInvoiceWith({invoice}))), "");
    EXPECT_EQ(Texts(Check(ManageInvoiceWith({invoice}, true))), "");
    ++samples;
  }
  EXPECT_GT(samples, 20);
}

struct FindingCase {
  const char* name;
  std::string request;
  RequestFinding::Kind kind;
  std::vector<std::string> said;  // what the one finding's text holds
};

// Lets GoogleTest print a case by its name instead of dumping its bytes.
void PrintTo(const FindingCase& c, std::ostream* out) { *out << c.name; }

// Each case makes exactly one mistake in an otherwise passing request.
std::vector<FindingCase> FindingCases() {
  const std::string taxpayer = HostForm(Sample("api/queryTaxpayer.xml"));
  const std::string invoice = ReadFile(kSamples + kInvoiceSample);
  // The invoice sample without its invoiceNumber element; the value is read first so that the
  // exact element text is matched and removed.
  const std::string withoutNumber = Replaced(
      invoice, "<invoiceNumber>" + ElementValue(invoice, "invoiceNumber") + "</invoiceNumber>", "");
  // The unprocessed sample, for cases that call HostForm with their own times or key.
  const std::string raw = Sample("api/queryTaxpayer.xml");
  using Kind = RequestFinding::Kind;
  // The broken invoice goes first, so its finding names invoiceData 1. The local-time case signs
  // one hour ahead; the other-moment case is 61 seconds off; the stale case is 73 hours before
  // kNow. In every case a key is shown only as asterisks of its length.
  return {
      {"MissingRequiredElement",
       Replaced(taxpayer, "<taxNumber>22222222</taxNumber>", ""),
       Kind::Schema,
       {"Séma hiba: kérés, /QueryTaxpayerRequest, ", "Missing child element", "taxNumber"}},
      {"ValueOutsideItsPattern",
       Replaced(taxpayer, "<taxNumber>22222222</taxNumber>", "<taxNumber>2222222X</taxNumber>"),
       Kind::Schema,
       {"Séma hiba: kérés, /QueryTaxpayerRequest/taxNumber, 26. sor: ", "'2222222X'",
        "pattern '[0-9]{8}'"}},
      {"BrokenInvoiceInsideCompressedData",
       ManageInvoiceWith({withoutNumber, invoice, invoice}, true),
       Kind::Schema,
       {"Séma hiba: 1. invoiceData (a kérés ", "/InvoiceData/invoiceIssueDate", "invoiceNumber"}},
      {"DataThatIsNotXml",
       Replaced(ManageInvoiceWith({invoice}), "<invoiceData>", "<invoiceData>AAAA"),
       Kind::Schema,
       {"Séma hiba: 1. invoiceData (a kérés ", "nem jól formált XML"}},
      {"SignatureTextInLocalTime",
       HostForm(raw, kNow, kNow + std::chrono::hours(1)),
       Kind::SignatureText,
       {"Aláírás hiba: /QueryTaxpayerRequest/common:user/common:requestSignature, 13. sor: ",
        UtcStamp(kNow + std::chrono::hours(1), "%Y%m%d%H%M%S"), "1 óra eltérés", "UTC"}},
      {"LocalTimeUnderADefaultNamespace",
       CommonUnderADefaultNamespace(HostForm(raw, kNow, kNow + std::chrono::hours(1))),
       Kind::SignatureText,
       {"Aláírás hiba: /QueryTaxpayerRequest/user/requestSignature, 13. sor: ", "1 óra"}},
      {"SignatureTextOfAnotherMoment",
       HostForm(raw, kNow, kNow + std::chrono::seconds(61)),
       Kind::SignatureText,
       {"nem a timestamp UTC szerint (" + UtcStamp(kNow, "%Y%m%d%H%M%S") + ")"}},
      {"KeysSwapped",
       HostForm(raw, kNow, std::nullopt, kExchangeKey),
       Kind::SignatureText,
       {"a két kulcs fel van cserélve", "(" + std::string(kExchangeKey.size(), '*') + ")"}},
      {"AnotherKey",
       HostForm(raw, kNow, std::nullopt, "nem-ez-a-kulcs"),
       Kind::SignatureText,
       {"nem a beállítások aláírókulcsa", "(**************)"}},
      {"SignatureTextNotStartingWithTheRequestId",
       WithElement(taxpayer, "requestSignature", "RID0" + UtcStamp(kNow, "%Y%m%d%H%M%S")),
       Kind::SignatureText,
       {"nem a requestId értékével (\"RID215118906689\") kezdődik"}},
      {"StaleTimestamp",
       HostForm(raw, kNow - std::chrono::hours(73)),
       Kind::SignatureText,
       {"/QueryTaxpayerRequest/common:header/common:timestamp, 5. sor: ", "egy nappal"}},
      {"BadRequestIdInVersion2",
       QueryTaxpayerV2("RID-2026-1"),
       Kind::SignatureText,
       {"/QueryTaxpayerRequest/header/requestId, 3. sor: ", "\"RID-2026-1\"", "[+a-zA-Z0-9_]"}},
  };
}

class RequestFindingTest : public testing::TestWithParam<FindingCase> {};

// Expects exactly one finding, of the expected kind, holding every expected fragment.
TEST_P(RequestFindingTest, OneFindingSaysWhereAndWhat) {
  const FindingCase& c = GetParam();
  std::vector<RequestFinding> findings = Check(c.request);
  ASSERT_EQ(findings.size(), 1u) << Texts(findings);
  EXPECT_EQ(findings[0].kind, c.kind);
  for (const std::string& said : c.said) {
    EXPECT_NE(findings[0].text.find(said), std::string::npos) << said << "\n" << findings[0].text;
  }
  // One line, and never a key.
  EXPECT_EQ(findings[0].text.find('\n'), std::string::npos);
  EXPECT_EQ(findings[0].text.find(kSigningKey), std::string::npos);
  EXPECT_EQ(findings[0].text.find(kExchangeKey), std::string::npos);
}

// Test names come from each case's name field, so those names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Requests, RequestFindingTest, testing::ValuesIn(FindingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The validator quotes the value it refuses; a signature text that breaks
// its pattern (a line break after the key) holds the key.
TEST(RequestChecks, NoFindingShowsAKey) {
  // A newline after the key breaks the signature text's pattern, which gives two findings.
  std::string request =
      HostForm(Sample("api/queryTaxpayer.xml"), kNow, std::nullopt, kSigningKey + "\n");
  std::vector<RequestFinding> findings = Check(request);
  ASSERT_EQ(findings.size(), 2u) << Texts(findings);
  // The first finding quotes the refused value with the key replaced by asterisks of the key's
  // length.
  EXPECT_NE(findings[0].text.find("'RID215118906689" + UtcStamp(kNow, "%Y%m%d%H%M%S") +
                                  std::string(kSigningKey.size(), '*')),
            std::string::npos)
      << findings[0].text;
  for (const RequestFinding& finding : findings) {
    EXPECT_EQ(finding.text.find(kSigningKey), std::string::npos) << finding.text;
  }
}

// Each case is a variation the checks must accept with no findings.
TEST(RequestChecks, PassesWhatTheServiceAccepts) {
  const std::string taxpayer = HostForm(Sample("api/queryTaxpayer.xml"));
  struct Case {
    const char* name;
    std::string request;
    RequestCheckKeys keys = kKeys;
  } cases[] = {
      // The legal predecessor's tax number, new in the 2025 common schema.
      {"PredecessorTaxNumber",
       Replaced(taxpayer, "</common:taxNumber>",
                "</common:taxNumber>\n\t\t<common:predecessorTaxNumber>33333333"
                "</common:predecessorTaxNumber>")},
      // Other prefixes for the same namespaces.
      {"CommonUnderADefaultNamespace", CommonUnderADefaultNamespace(taxpayer)},
      {"AnotherPrefix",
       ReplacedAll(ReplacedAll(taxpayer, "xmlns:common=", "xmlns:ns2="), "common:", "ns2:")},
      // No signing key in the settings: the key is not checked.
      {"NoSigningKeySet", HostForm(Sample("api/queryTaxpayer.xml"), kNow, std::nullopt, "x"),
       RequestCheckKeys{"", kExchangeKey}},
      // A version 1.1 request arrives signed by the host and is not checked.
      {"Version11",
       WithElement(WithElement(taxpayer, "requestVersion", "1.1"), "requestSignature", "0123ABCD")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Unlike Check, this uses each case's own keys.
    EXPECT_EQ(Texts(RunRequestChecks(XmlDocument::parseUtf8(c.request), c.keys, kNow)), "");
  }
}

// Without precomputed findings, LogRequestChecks runs the checks itself, and a stamp 50 hours old
// gives one signature finding. When findings are given, it logs those instead, even for the same
// stale request.
TEST(RequestChecks, TheExchangeLogsTheFindingsComputedAheadOrRunsTheChecks) {
  XmlDocument request = XmlDocument::parseUtf8(
      HostForm(Sample("api/queryTaxpayer.xml"), Clock::now() - std::chrono::hours(50)));
  Log ran;
  LogRequestChecks(request, kKeys, std::nullopt, ran);
  std::vector<std::string> lines = Messages(ran);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Ellenőrzés: 1 hiba a kérésben. ");
  EXPECT_TRUE(lines[1].starts_with("Aláírás hiba: ")) << lines[1];

  Log taken;
  LogRequestChecks(request, kKeys,
                   std::vector<RequestFinding>{{RequestFinding::Kind::Schema, "Séma hiba: x"}},
                   taken);
  EXPECT_EQ(Messages(taken),
            (std::vector<std::string>{"Ellenőrzés: 1 hiba a kérésben. ", "Séma hiba: x"}));
}

}  // namespace
