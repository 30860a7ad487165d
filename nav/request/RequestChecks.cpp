/*
 * Checks a request document and reports findings as single log lines. For requests above version
 * 1.1 it checks the requestSignature element's text: it must start with the requestId, then hold
 * 14 digits of UTC time, then the signing key. It also checks the requestId pattern and whether
 * the timestamp lies within a day of the clock. For version 3.0 it also validates the request
 * against the embedded service schemas, along with each Base64 invoice or annulment inside it,
 * which is decoded, optionally gunzipped and parsed first. Afterwards, any key text is masked in
 * every finding. LogRequestChecks runs the checks when no findings are passed in, and logs an
 * exception instead of throwing it.
 */
#include "nav/request/RequestChecks.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <map>
#include <regex>
#include <stdexcept>

#include "core/Gzip.h"
#include "core/JobState.h"
#include "core/Log.h"
#include "core/TextHelpers.h"
#include "core/Utf8.h"
#include "crypto/Base64.h"
#include "nav/request/RequestPreparation.h"
#include "nav/service/ApiVersion.h"
#include "resources/schemas/ServiceSchemas.h"
#include "xml/XmlNodeSearch.h"
#include "xml/XmlSchema.h"
#include "xml/XmlText.h"

namespace {

// CheckSchemas looks only at elements in the 3.0 api namespace.
const std::string kApiNamespace(ApiNamespace("3.0"));
constexpr const char* kDataNamespace = "http://schemas.nav.gov.hu/OSA/3.0/data";
constexpr const char* kAnnulNamespace = "http://schemas.nav.gov.hu/OSA/3.0/annul";
constexpr const char* kSchemaFinding = "Séma hiba: ";
constexpr const char* kSignatureFinding = "Aláírás hiba: ";
// An invoice the service accepts is far smaller; a compressed one that
// grows beyond this is not read further.
constexpr std::size_t kLargestInflatedInvoice = 64u << 20;
constexpr long long kOneDaySeconds = 24 * 60 * 60;
// Shorter texts where a key goes are not keys, and masking them would
// garble the findings.
constexpr std::size_t kShortestMaskedKey = 4;

// The schemas are parsed once a run, by the first check that needs them.
const XmlSchema& ServiceSchema() {
  // This is a function-local static, built on the first call; C++ guarantees a single
  // initialisation across threads, and if the parse throws, a later call tries again.
  static const XmlSchema schema = [] {
    std::map<std::string, std::string_view, std::less<>> files;
    for (const EmbeddedSchemaFile& file : ServiceSchemaImports()) {
      // The import texts are handed to the parser by file name, together with the wrapper schema;
      // std::less<> allows lookup by string_view.
      files.emplace(std::string(file.name), file.text);
    }
    return XmlSchema::parse(ServiceSchemaWrapper().text, files);
  }();
  return schema;
}

// Each finding is one log line, whatever the validator's message holds.
std::string OneLine(std::string text) {
  for (char& c : text) {
    // Line breaks and tabs from the validator's messages become spaces.
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return text;
}

// A key stays out of the log: one '*' per character keeps its length.
std::string Masked(const std::string& key) {
  std::string masked;
  for (char c : key) {
    // One star per character: the continuation bytes of a UTF-8 sequence add none, so "é" (two
    // bytes) masks to a single star.
    if (!IsUtf8Continuation(c)) masked += '*';
  }
  return masked;
}

std::string PathOf(const xmlNode* node) {
  std::string path;
  // Walks up only while the node is an element, so it stops at the document node; each name is
  // prepended, which puts the root first.
  for (; node != nullptr && node->type == XML_ELEMENT_NODE; node = node->parent) {
    path.insert(0, "/" + NodeName(node));
  }
  return path;
}

std::string Where(const xmlNode* node) {
  // The result is the path, then the line number with the Hungarian "sor" suffix, for example ",
  // 12. sor".
  return PathOf(node) + ", " + std::to_string(xmlGetLineNo(node)) + ". sor";
}

// Elements in document order, by local name and namespace: the host's
// requests come with any prefixes, or none under a default namespace.
void CollectElements(xmlNode* node, std::string_view localName, std::string_view ns,
                     std::vector<xmlNode*>& found, bool firstOnly) {
  // Depth-first in document order: an element is tested before its children, and its children
  // before its next sibling. When firstOnly is false, a match is still descended into, so nested
  // elements with the same name are all found.
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (LocalName(node) == localName && NamespaceOf(node) == ns) {
      found.push_back(node);
      if (firstOnly) return;
    }
    CollectElements(node->children, localName, ns, found, firstOnly);
    // Stops the sibling loop as soon as a recursion has found the first match.
    if (firstOnly && !found.empty()) return;
  }
}

std::vector<xmlNode*> Elements(xmlNode* root, std::string_view localName, std::string_view ns) {
  std::vector<xmlNode*> found;
  CollectElements(root, localName, ns, found, false);
  return found;
}

// The header and user elements: in the common namespace from 3.0, in the
// request's own namespace before.
xmlNode* HeaderElement(xmlNode* root, std::string_view localName) {
  // The common namespace is searched across the whole document before the request's own namespace.
  for (const std::string& ns : {std::string(kCommonNamespace), NamespaceOf(root)}) {
    std::vector<xmlNode*> found;
    CollectElements(root, localName, ns, found, true);
    if (!found.empty()) return found.front();
  }
  return nullptr;
}

std::optional<std::string> TextOf(const xmlNode* element) {
  try {
    // Any failure, such as an empty or mixed element, becomes nullopt, so a check skips that
    // element instead of aborting.
    return SingleTextContent(element);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// --- The schemas ---------------------------------------------------------

void AddViolations(const std::vector<SchemaViolation>& violations, const std::string& where,
                   std::vector<RequestFinding>& findings) {
  for (const SchemaViolation& violation : violations) {
    // The text is the prefix and where, then the validator's path and line when it gave them, then
    // its message.
    std::string text = kSchemaFinding + where;
    if (!violation.path.empty()) text += ", " + violation.path;
    if (violation.line > 0) text += ", " + std::to_string(violation.line) + ". sor";
    text += ": " + violation.message;
    findings.push_back({RequestFinding::Kind::Schema, OneLine(std::move(text))});
  }
}

std::string WithoutXmlSpace(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') kept += c;
  }
  return kept;
}

// Names the api element holding Base64 data, and the root element and namespace that this data
// must decode to.
struct Embedded {
  const char* element;  // invoiceData, invoiceAnnulment
  const char* root;     // InvoiceData, InvoiceAnnulment
  const char* rootNamespace;
};

constexpr Embedded kInvoice = {"invoiceData", "InvoiceData", kDataNamespace};
constexpr Embedded kAnnulment = {"invoiceAnnulment", "InvoiceAnnulment", kAnnulNamespace};

// One invoice or annulment inside the request: decoded, parsed, validated.
void CheckEmbedded(const Embedded& kind, xmlNode* element, int number, bool compressed,
                   std::vector<RequestFinding>& findings) {
  // Findings are labelled with the element's 1-based number within its kind and its line in the
  // request, for example "2. invoiceData (a kérés 40. sora)".
  const std::string where = std::to_string(number) + ". " + kind.element + " (a kérés " +
                            std::to_string(xmlGetLineNo(element)) + ". sora)";
  auto problem = [&](const std::string& what) {
    findings.push_back(
        {RequestFinding::Kind::Schema, OneLine(kSchemaFinding + where + ": " + what)});
  };
  std::string_view text;
  try {
    text = ElementTextView(element);
  } catch (const std::exception&) {
    return;  // the request's own validation names an empty or mixed element
  }

  // The data is usually one line; a copy without line breaks is made only
  // for data that has them (a 10 MB invoice is not held twice for nothing).
  std::string bytes = text.find_first_of(" \t\r\n") == std::string_view::npos
                          ? DecodeBase64Lenient(text)
                          : DecodeBase64Lenient(WithoutXmlSpace(text));
  // Gunzip is bounded by 64 MiB of output; corrupt data and oversized data give the same finding.
  if (compressed) {
    std::optional<std::string> inflated = Gunzip(bytes, kLargestInflatedInvoice);
    if (!inflated) {
      problem(
          "a compressedContent true, de a tartalma nem ép gzip adat, vagy kitömörítve "
          "nagyobb " +
          std::to_string(kLargestInflatedInvoice >> 20) + " MiB-nál");
      return;
    }
    bytes = std::move(*inflated);
  }
  XmlDocument embedded;
  try {
    embedded = XmlDocument::parseUtf8(bytes);
  } catch (const std::exception& failure) {
    problem(std::string("a Base64 tartalma nem jól formált XML: ") + failure.what());
    return;
  }
  xmlNode* root = embedded.documentElement();
  // The decoded document must have exactly the expected root name and namespace; otherwise the
  // finding names what it holds instead, and no validation runs.
  if (LocalName(root) != kind.root || NamespaceOf(root) != kind.rootNamespace) {
    problem("a tartalma nem " + std::string(kind.root) + " (" + kind.rootNamespace + "), hanem " +
            LocalName(root) + " (" + NamespaceOf(root) + ")");
    return;
  }
  // The embedded document is validated against the same combined schema as the request.
  AddViolations(ServiceSchema().validate(embedded.get()), where, findings);
}

void CheckSchemas(xmlNode* root, const xmlDoc* request, std::vector<RequestFinding>& findings) {
  AddViolations(ServiceSchema().validate(request), "kérés", findings);
  bool compressed = false;
  // Every compressedContent element is read, and the last one decides; "true" or "1", after
  // trimming, counts as compressed.
  for (xmlNode* flag : Elements(root, "compressedContent", kApiNamespace)) {
    std::optional<std::string> value = TextOf(flag);
    compressed = value && (Trim(*value) == "true" || Trim(*value) == "1");
  }
  // Invoices and annulments are numbered separately, each starting from 1.
  int number = 0;
  for (xmlNode* data : Elements(root, kInvoice.element, kApiNamespace)) {
    CheckEmbedded(kInvoice, data, ++number, compressed, findings);
  }
  number = 0;
  for (xmlNode* data : Elements(root, kAnnulment.element, kApiNamespace)) {
    // Annulment data is never treated as compressed.
    CheckEmbedded(kAnnulment, data, ++number, false, findings);
  }
}

// --- The signature text --------------------------------------------------

// A time stamp of the service ("2026-12-13T09:10:11.123Z", an offset in
// place of the Z, or none: UTC) as seconds since the epoch.
std::optional<long long> UtcSeconds(const std::string& timestamp) {
  // Matched by std::regex, which recurses per character: a text longer than
  // any time stamp is not one.
  if (timestamp.size() > 40) return std::nullopt;
  // The groups are: 1 to 6 the date and time, 7 a fraction that is ignored, 8 the zone, 9 the
  // offset's sign, and 10 and 11 its hours and minutes.
  static const std::regex kPattern(
      R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|([+-])(\d{2}):(\d{2}))?)");
  std::smatch match;
  if (!std::regex_match(timestamp, match, kPattern)) return std::nullopt;
  std::tm time{};
  time.tm_year = std::stoi(match[1]) - 1900;
  time.tm_mon = std::stoi(match[2]) - 1;
  time.tm_mday = std::stoi(match[3]);
  time.tm_hour = std::stoi(match[4]);
  time.tm_min = std::stoi(match[5]);
  time.tm_sec = std::stoi(match[6]);
  long long seconds = timegm(&time);
  // A text with no zone counts as UTC. An offset is removed to reach UTC: 10:00:00+02:00 gives
  // 08:00:00, so "+" subtracts 7200 seconds and "-" adds them.
  if (match[9].matched) {
    long long offset = std::stoll(match[10]) * 3600 + std::stoll(match[11]) * 60;
    seconds += match[9] == "+" ? -offset : offset;
  }
  return seconds;
}

// The same form the signature text carries: yyyyMMddHHmmss.
std::string SignatureDigits(long long seconds) {
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char digits[16];
  // The 14 digits and the terminator fit in the 16 bytes.
  std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &utc);
  return digits;
}

std::optional<long long> DigitsSeconds(const std::string& digits) {
  static const std::regex kPattern(R"(\d{14})");
  // Exactly 14 digits are required; they are rebuilt into the ISO form so that both times go
  // through the same UtcSeconds conversion.
  if (!std::regex_match(digits, kPattern)) return std::nullopt;
  return UtcSeconds(digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6, 2) +
                    "T" + digits.substr(8, 2) + ":" + digits.substr(10, 2) + ":" +
                    digits.substr(12, 2) + "Z");
}

std::string Iso(long long seconds) {
  std::string d = SignatureDigits(seconds);
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + "T" + d.substr(8, 2) + ":" +
         d.substr(10, 2) + ":" + d.substr(12, 2) + "Z";
}

void CheckSignatureText(xmlNode* root, const RequestCheckKeys& keys,
                        std::chrono::system_clock::time_point now,
                        std::vector<RequestFinding>& findings) {
  auto finding = [&](const xmlNode* element, const std::string& what) {
    findings.push_back({RequestFinding::Kind::SignatureText,
                        OneLine(kSignatureFinding + Where(element) + ": " + what)});
  };
  xmlNode* requestIdElement = HeaderElement(root, "requestId");
  xmlNode* timestampElement = HeaderElement(root, "timestamp");
  xmlNode* signatureElement = HeaderElement(root, "requestSignature");
  std::optional<std::string> requestId = requestIdElement ? TextOf(requestIdElement) : std::nullopt;
  std::optional<std::string> timestamp = timestampElement ? TextOf(timestampElement) : std::nullopt;
  // Plain values rather than an optional, which the compiler takes for
  // uninitialised when it is read after a comparison.
  bool stampKnown = false;
  long long stamped = 0;
  if (std::optional<long long> seconds = timestamp ? UtcSeconds(*timestamp) : std::nullopt) {
    stampKnown = true;
    stamped = *seconds;
  }

  if (requestId) {
    auto allowed = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '+' || c == '_';
    };
    // An id that is empty, longer than 30 characters or holds any character outside the allowed
    // set fails, matching the pattern quoted in the message.
    if (requestId->empty() || requestId->size() > 30 ||
        !std::all_of(requestId->begin(), requestId->end(), allowed)) {
      finding(requestIdElement, "a requestId (\"" + *requestId +
                                    "\") nem felel meg a szolgáltatás mintájának: "
                                    "[+a-zA-Z0-9_]{1,30} (betű, számjegy, \"+\" vagy \"_\", "
                                    "legfeljebb 30 karakter)");
    }
  }
  if (stampKnown) {
    long long clock =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // Compared in whole seconds: a difference of 86400 either way is allowed, and 86401 is
    // reported.
    long long apart = stamped - clock;
    if (apart > kOneDaySeconds || apart < -kOneDaySeconds) {
      finding(timestampElement, "a timestamp (" + *timestamp +
                                    ") több mint egy nappal eltér a gép órájától (" + Iso(clock) +
                                    "); a NAV csak a közelmúlt időbélyegét fogadja el");
    }
  }

  std::optional<std::string> text = signatureElement ? TextOf(signatureElement) : std::nullopt;
  // Without both the signature text and the requestId, none of the checks below can run.
  if (!text || !requestId) return;
  // When the text is shorter than the requestId, compare takes only the whole text, so the
  // comparison fails here too.
  if (text->compare(0, requestId->size(), *requestId) != 0) {
    finding(signatureElement,
            "az aláírás szövege nem a requestId értékével (\"" + *requestId + "\") kezdődik");
    return;
  }
  // This holds fewer than 14 characters when the text ends early, and DigitsSeconds then rejects
  // it.
  std::string digits = text->substr(requestId->size(), 14);
  std::optional<long long> signedAt = DigitsSeconds(digits);
  if (!signedAt) {
    finding(signatureElement,
            "a requestId után nem 14 számjegyű időpont (yyyyMMddHHmmss, UTC) áll");
    return;
  }
  if (stampKnown && *signedAt != stamped) {
    long long shift = *signedAt - stamped;
    std::string what = "az aláírás szövegében álló időpont (" + digits +
                       ") nem a timestamp UTC szerint (" + SignatureDigits(stamped) + ")";
    // A whole number of hours within ±14 points to local time: digits one hour ahead of the UTC
    // stamp give a shift of 3600 and the note "1 óra eltérés".
    if (shift % 3600 == 0 && shift >= -14 * 3600 && shift <= 14 * 3600) {
      what += ": " + std::to_string(shift / 3600) +
              " óra eltérés, az időpont helyi idő szerint készült; UTC szerint kell";
    }
    finding(signatureElement, what);
  }

  // digits holds exactly 14 characters here, so the key is everything after the time.
  std::string key = text->substr(requestId->size() + digits.size());
  // Without a configured signing key there is nothing to compare against, so no finding is made.
  if (keys.signingKey.empty() || key == keys.signingKey) return;
  // A match with the exchange key gets its own message, naming the keys as swapped.
  if (!keys.exchangeKey.empty() && key == keys.exchangeKey) {
    finding(signatureElement, "az aláírókulcs (" + Masked(keys.signingKey) +
                                  ") helyén a cserekulcs (" + Masked(keys.exchangeKey) +
                                  ") áll: a két kulcs fel van cserélve");
    return;
  }
  finding(signatureElement, "az időpont után álló szöveg (" + Masked(key) +
                                ") nem a beállítások aláírókulcsa (NAVOnlineXMLalairokulcs, " +
                                Masked(keys.signingKey) + ")");
}

}  // namespace

// Takes the two JobState fields in the order RequestCheckKeys expects: the signing key first, then
// the exchange key.
RequestCheckKeys CheckKeysOf(const JobState& job) {
  return {job.NAVOnlineXMLalairokulcs, job.NAVOnlineXMLcserekulcs};
}

std::string KindName(RequestFinding::Kind kind) {
  // Any kind other than Schema is named SIGNATURE_TEXT.
  return kind == RequestFinding::Kind::Schema ? "SCHEMA" : "SIGNATURE_TEXT";
}

std::vector<RequestFinding> RunRequestChecks(const XmlDocument& request,
                                             const RequestCheckKeys& keys,
                                             std::chrono::system_clock::time_point now) {
  std::vector<RequestFinding> findings;
  xmlNode* root = request.documentElement();
  if (root == nullptr) return findings;
  std::string foundName;
  xmlNode* versionElement = FindRequestVersion(root, foundName);
  std::optional<std::string> version = versionElement ? TextOf(versionElement) : std::nullopt;
  // Requests at version 1.1 or below, or without a readable version, get no findings.
  if (!version || !VersionAbove(*version, "1.1")) return findings;

  // The schemas are checked only for exactly "3.0"; the signature text is checked for every
  // version above 1.1.
  if (*version == "3.0") CheckSchemas(root, request.get(), findings);
  CheckSignatureText(root, keys, now, findings);

  // The validator quotes a value it refuses, and the signature text holds
  // a key: whatever stands where the key goes, and the settings' keys, are
  // masked in every finding.
  std::vector<std::string> secrets{keys.signingKey, keys.exchangeKey};
  xmlNode* requestId = HeaderElement(root, "requestId");
  xmlNode* signature = HeaderElement(root, "requestSignature");
  std::optional<std::string> id = requestId ? TextOf(requestId) : std::nullopt;
  std::optional<std::string> text = signature ? TextOf(signature) : std::nullopt;
  // Only when the signature text goes on past the id and 14 characters is that remainder, trimmed,
  // added as a secret; it is masked even when it differs from both configured keys.
  if (id && text && text->starts_with(*id) && text->size() > id->size() + 14) {
    secrets.push_back(Trim(text->substr(id->size() + 14)));
  }
  for (const std::string& secret : secrets) {
    // A "key" of stars is its own mask (and would be replaced forever).
    if (secret.size() < kShortestMaskedKey || secret.find_first_not_of('*') == std::string::npos)
      continue;
    // Each secret in turn is replaced throughout every finding, so a key quoted by the validator
    // is masked too.
    for (RequestFinding& finding : findings) {
      finding.text = StringCsere(finding.text, secret, Masked(secret));
    }
  }
  return findings;
}

void LogFindings(const std::vector<RequestFinding>& findings, Log& log) {
  if (findings.empty()) {
    log.add("Ellenőrzés: a kérésben nincs hiba. ");
    return;
  }
  // The count line comes first, followed by one line per finding.
  log.add("Ellenőrzés: " + std::to_string(findings.size()) + " hiba a kérésben. ");
  for (const RequestFinding& finding : findings) log.add(finding.text);
}

void LogRequestChecks(const XmlDocument& request, const RequestCheckKeys& keys,
                      std::optional<std::vector<RequestFinding>> computed, Log& log) {
  try {
    // Findings already computed by the caller are logged as they are; otherwise the checks run
    // against the current clock.
    if (!computed) computed = RunRequestChecks(request, keys, std::chrono::system_clock::now());
    LogFindings(*computed, log);
  } catch (const std::exception& failure) {
    log.add(std::string("Ellenőrzés: nem futott le: ") + failure.what() + " ");
  }
}
