/*
 * Reads a manageInvoice or manageAnnulment request file back into a Submission, and converts times
 * to and from the service's text form. ReadSubmission checks the root name and the api namespace
 * (3.0 or 2.0), then takes the header and user from the common namespace when a common header
 * exists and from the api namespace otherwise. Finder binds a search to one namespace and turns a
 * missing element into a runtime_error with a Hungarian message. The header time is kept both as
 * written and parsed through ParseServiceTime, and the software elements and operations are
 * collected in document order.
 */
#include "nav/operations/Submission.h"

#include <ctime>
#include <stdexcept>

#include "nav/service/ApiVersion.h"
#include "xml/XmlDocument.h"
#include "xml/XmlNodeSearch.h"
#include "xml/XmlText.h"

namespace {

using std::chrono::system_clock;

// The Hungarian prefix of every missing-element message; callers append the element name and the
// end of the sentence.
const std::string kMissing = "A beküldés nem tartalmazza a \"";

// The submission's elements of a namespace, whatever their prefix.
struct Finder {
  // A Finder pairs the search root with one namespace; require turns an absent element into the
  // runtime_error that ReadSubmission's caller sees, naming the element.
  xmlNode* root;
  std::string_view space;

  xmlNode* find(xmlNode* start, std::string_view name) const {
    return FindElementInNamespace(start, name, space);
  }
  xmlNode* require(xmlNode* start, std::string_view name) const {
    xmlNode* found = find(start, name);
    if (found == nullptr) throw std::runtime_error(kMissing + std::string(name) + "\" elemet.");
    return found;
  }
  std::string text(xmlNode* start, std::string_view name) const {
    return ElementText(require(start, name));
  }
};

// An absent attribute gives an empty string; the libxml2 copy is freed once it has been copied
// into the std::string.
std::string Attribute(const xmlNode* element, const char* name) {
  xmlChar* value = xmlGetProp(element, reinterpret_cast<const xmlChar*>(name));
  std::string text = value ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

// Reads count decimal digits starting at `at`: for example, Digits(text, 5, 2) on a month field
// "07" gives 7. Running past the end or meeting a non-digit throws invalid_argument, which
// ParseServiceTime turns into its runtime_error.
int Digits(const std::string& text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') throw std::invalid_argument("digit");
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The operations of the submission: each container element with its code and
// data, in document order.
void ReadOperations(const Finder& api, Submission& submission) {
  const char* container = submission.annulment ? "annulmentOperation" : "invoiceOperation";
  const char* data = submission.annulment ? "invoiceAnnulment" : "invoiceData";
  xmlNode* list =
      api.require(api.root, submission.annulment ? "annulmentOperations" : "invoiceOperations");
  // Only direct children with the container's name count; whitespace text and any other nodes
  // between them are skipped.
  for (xmlNode* node = list->children; node != nullptr; node = node->next) {
    if (!IsElement(node, container, api.space)) continue;
    Submission::Operation operation;
    xmlNode* index = api.find(node, "index");
    // An absent index is taken as 0.
    operation.index = index ? std::stoi(ElementText(index)) : 0;
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
      // The operation code is a child with the container's own local name, for example an
      // invoiceOperation inside an invoiceOperation.
      if (IsElement(child, container, api.space)) operation.operation = ElementText(child);
    }
    operation.data = api.text(node, data);
    submission.operations.push_back(std::move(operation));
  }
  // With no operation there is nothing to compare a transaction against, so an empty list is an
  // error that names the container element.
  if (submission.operations.empty()) {
    throw std::runtime_error(kMissing + std::string(container) + "\" elemet.");
  }
}

}  // namespace

system_clock::time_point ParseServiceTime(const std::string& text) {
  try {
    // The separators must sit at fixed positions 4, 7, 10, 13 and 16, followed by a final Z; 20
    // characters is the shortest valid form, yyyy-MM-ddTHH:mm:ssZ.
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text.back() != 'Z') {
      throw std::invalid_argument("layout");
    }
    std::tm utc{};
    utc.tm_year = Digits(text, 0, 4) - 1900;
    utc.tm_mon = Digits(text, 5, 2) - 1;
    utc.tm_mday = Digits(text, 8, 2);
    utc.tm_hour = Digits(text, 11, 2);
    utc.tm_min = Digits(text, 14, 2);
    utc.tm_sec = Digits(text, 17, 2);
    std::size_t end = text.size() - 1;
    int millis = 0;
    // Anything between position 19 and the Z must be a fraction: a dot and at least one digit. For
    // example, ".5" is padded to "500", giving 500 ms, and ".123456" is cut to "123", giving 123
    // ms.
    if (end > 19) {
      if (text[19] != '.' || end == 20) throw std::invalid_argument("fraction");
      std::string fraction = text.substr(20, end - 20);
      fraction.resize(3, '0');
      millis = Digits(fraction, 0, 3);
      Digits(text, 20, end - 20);  // every digit of it, not only the first three
    }
    // Only loose bounds are checked here; a tm_sec of 60 admits a leap second.
    if (utc.tm_mon > 11 || utc.tm_mday < 1 || utc.tm_mday > 31 || utc.tm_hour > 23 ||
        utc.tm_min > 59 || utc.tm_sec > 60) {
      throw std::invalid_argument("range");
    }
    // timegm reads the fields as UTC, whatever the local zone.
    std::time_t seconds = timegm(&utc);
    return system_clock::from_time_t(seconds) + std::chrono::milliseconds(millis);
  } catch (const std::invalid_argument&) {
    // Every layout, digit or range failure ends here, with the original text quoted.
    throw std::runtime_error("A beküldés időbélyege (timestamp) nem olvasható: \"" + text + "\"");
  }
}

std::string ServiceTime(system_clock::time_point time) {
  std::time_t seconds = system_clock::to_time_t(time);
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
  // For times before the epoch the remainder is negative, and adding 1000 brings it back into
  // 0..999.
  if (millis < 0) millis += 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  // The result is always 24 characters, a form that ParseServiceTime accepts.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

Submission ReadSubmission(const std::string& path) {
  XmlDocument document = XmlDocument::loadFile(path);
  xmlNode* root = document.documentElement();
  Submission submission;
  // A document without a root element gives an empty name and so fails the check below.
  std::string localName = root ? LocalName(root) : "";
  if (localName != "ManageInvoiceRequest" && localName != "ManageAnnulmentRequest") {
    throw std::runtime_error(
        "A findTransaction egy manageInvoice vagy manageAnnulment kérést vár, ez \"" + localName +
        "\".");
  }
  submission.annulment = localName == "ManageAnnulmentRequest";
  Finder common{root, kCommonNamespace};
  const std::string apiNamespace = NamespaceOf(root);
  Finder api{root, apiNamespace};
  // Only the 3.0 and 2.0 api namespaces are accepted; any other namespace is quoted in the error.
  if (ApiNamespace("3.0") != api.space && ApiNamespace("2.0") != api.space) {
    throw std::runtime_error("A beküldés névtere ismeretlen: \"" + std::string(api.space) + "\".");
  }
  // Version 2.0 has no common namespace: its header and user are api elements.
  const Finder& header = common.find(root, "header") ? common : api;

  // The header time is kept as written and also parsed; the parse throws when the text is not in
  // the service's form.
  submission.timestamp = header.text(root, "timestamp");
  submission.time = ParseServiceTime(submission.timestamp);
  xmlNode* user = header.require(root, "user");
  submission.user.login = header.text(user, "login");
  xmlNode* passwordHash = header.require(user, "passwordHash");
  submission.user.passwordHash = ElementText(passwordHash);
  // This is empty when the cryptoType attribute is absent.
  submission.user.passwordHashCryptoType = Attribute(passwordHash, "cryptoType");
  submission.user.taxNumber = header.text(user, "taxNumber");

  xmlNode* software = api.require(root, "software");
  for (xmlNode* child = software->children; child != nullptr; child = child->next) {
    // Comments and text between the software elements are skipped.
    if (child->type == XML_ELEMENT_NODE) {
      submission.software.emplace_back(LocalName(child), ElementText(child));
    }
  }
  if (!submission.annulment) {
    xmlNode* compressed = api.find(root, "compressedContent");
    // Only the exact text "true" sets the flag; annulments always keep false.
    submission.compressed = compressed != nullptr && ElementText(compressed) == "true";
  }
  ReadOperations(api, submission);
  return submission;
}
