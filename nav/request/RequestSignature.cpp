#include "nav/request/RequestSignature.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/TextHelpers.h"
#include "crypto/Sha3.h"
#include "nav/service/ApiVersion.h"
#include "nav/service/Endpoints.h"
#include "xml/XmlNodeSearch.h"
#include "xml/XmlText.h"

namespace {

// What an index hash is made of: the container element of one operation, the
// operation code in a direct child of the same name, and the Base64 data
// beside it. Invoices and technical annulments are signed alike.
struct IndexedOperation {
  std::string_view container;
  std::string_view data;
};

constexpr IndexedOperation kInvoice = {"invoiceOperation", "invoiceData"};
constexpr IndexedOperation kAnnulment = {"annulmentOperation", "invoiceAnnulment"};

// Where a request's operations are looked for: under the plain names, and
// when nothing is found under them, in the api namespace of the request's
// version whatever the prefix (a request written with generated prefixes).
struct OperationSearch {
  const IndexedOperation& kind;
  std::string_view apiNamespace;

  xmlNode* find(xmlNode* start, std::string_view name) const {
    xmlNode* found = RecursiveFindNode(start, name);
    if (found == nullptr && !apiNamespace.empty()) {
      found = FindElementInNamespace(start, name, apiNamespace);
    }
    return found;
  }
};

// The operations of a request: the first container the name search finds,
// and the later ones of that name beside it.
std::vector<xmlNode*> OuterOperations(xmlNode* root, const OperationSearch& search) {
  std::vector<xmlNode*> found;
  const std::string_view container = search.kind.container;
  xmlNode* first = search.find(root, container);
  const bool byNamespace = first != nullptr && !EqualsIgnoringAsciiCase(NodeName(first), container);
  for (xmlNode* node = first; node; node = node->next) {
    bool same = byNamespace ? IsElement(node, container, search.apiNamespace)
                            : EqualsIgnoringAsciiCase(NodeName(node), container);
    if (same) found.push_back(node);
  }
  return found;
}

// The operation code sits in a direct child of the same name and namespace.
xmlNode* InnerOperation(xmlNode* outer, const IndexedOperation& kind) {
  for (xmlNode* child = outer->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    bool named = NodeName(child) == kind.container || LocalName(child) == kind.container;
    if (named && EqualsIgnoringAsciiCase(NamespaceOf(child), NamespaceOf(outer))) return child;
  }
  throw std::runtime_error("Element \"" + NodeName(outer) + "\" does not contain an \"" +
                           std::string(kind.container) + "\" element");
}

// Hashes one operation and logs it, unless `log` is null; returns its index
// hash, empty when it has no data.
std::string IndexHash(const OperationSearch& search, xmlNode* outer, xmlNode* dataSearchRoot,
                      IndexHashMemo& memo, Log* log) {
  const IndexedOperation& kind = search.kind;
  std::string operationCode;
  if (outer != nullptr) {
    operationCode = ElementText(InnerOperation(outer, kind));
    if (log) log->add(std::string(kind.container) + ": \"" + operationCode + "\" ");
  }
  xmlNode* data = search.find(dataSearchRoot, kind.data);
  if (data == nullptr) return {};

  std::string_view Var_index_hash_alapja = ElementTextView(data);
  std::pair<const xmlNode*, std::string> key{data, operationCode};
  auto known = memo.find(key);
  if (known == memo.end()) {
    known = memo.emplace(key, SHA3_512_kodolas({operationCode, Var_index_hash_alapja})).first;
  }
  const std::string& Kodolt_Var_index_hash_alapja = known->second;
  if (log == nullptr) return Kodolt_Var_index_hash_alapja;

  // The log line carries the hashed text whole. A request may hold 10 MB of
  // invoice data, so the line is made once, at its full size, and handed to
  // the log, which keeps it.
  std::string line =
      operationCode + " + " + std::string(kind.data) + " BASE64, első index hash: \"";
  // Room for the closing quote and for the log's time prefix, which the log
  // puts in front of the line in place.
  constexpr std::size_t kRoomForPrefix = 64;
  line.reserve(line.size() + operationCode.size() + Var_index_hash_alapja.size() + 2 +
               kRoomForPrefix);
  line += operationCode;
  line += Var_index_hash_alapja;
  line += "\" ";
  log->add(std::move(line));
  log->add("SHA3-512 első index hash: \"" + Kodolt_Var_index_hash_alapja + "\" ");
  return Kodolt_Var_index_hash_alapja;
}

// The service checks the index hash of every operation of a request, in
// order. A request with one operation (or none) takes its data from the
// first data element anywhere in the document; with several, each
// operation takes the data inside it.
std::string IndexHashes(const OperationSearch& search, xmlNode* root, IndexHashMemo& memo,
                        Log* log) {
  std::vector<xmlNode*> operations = OuterOperations(root, search);
  if (operations.size() <= 1) {
    return IndexHash(search, operations.empty() ? nullptr : operations.front(), root, memo, log);
  }
  std::string hashes;
  for (xmlNode* operation : operations) {
    hashes += IndexHash(search, operation, operation, memo, log);
  }
  return hashes;
}

// The list and digest queries carry no invoice. A digest query may hold an
// "invoiceOperation" filter of its own (a bare text such as STORNO), which
// the invoice search would take for an invoice.
bool CarriesNoOperation(const std::string& operationKey) {
  return operationKey == "querytransactionlist" || operationKey == "queryinvoicedigest" ||
         operationKey == "queryinvoicechaindigest";
}

// The index hashes of the operation's request, in order, logged unless `log`
// is null.
std::string RequestIndexHashes(const std::string& VegrehajtandoFEaldat,
                               const std::string& NAV_API_Verzio, xmlNode* root,
                               IndexHashMemo& memo, Log* log) {
  std::string operationKey = OperationKey(VegrehajtandoFEaldat);
  std::string_view apiNamespace = ApiNamespace(NAV_API_Verzio);
  if (operationKey == "manageannulment") {
    return IndexHashes({kAnnulment, apiNamespace}, root, memo, log);
  }
  if (CarriesNoOperation(operationKey)) return {};
  return IndexHashes({kInvoice, apiNamespace}, root, memo, log);
}

// The signature element under the name of the request's version, or else
// the common namespace's requestSignature whatever its prefix; `name` is
// left naming the element found.
xmlNode* FindSignature(xmlNode* root, std::string& name) {
  xmlNode* signature = RecursiveFindNode(root, name);
  if (signature == nullptr) {
    signature = FindElementInNamespace(root, "requestSignature", kCommonNamespace);
    if (signature != nullptr) name = NodeName(signature);
  }
  return signature;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

void ComputeIndexHashes(const std::string& VegrehajtandoFEaldat, const std::string& NAV_API_Verzio,
                        const XmlDocument& request, IndexHashMemo& memo) {
  RequestIndexHashes(VegrehajtandoFEaldat, NAV_API_Verzio, request.documentElement(), memo,
                     nullptr);
}

bool RequestAlreadySigned(const ExchangeState& exchange) {
  std::string name = exchange.names.var_requestSignature_node_name;
  xmlNode* signature = FindSignature(exchange.XMLDocument_NAV.documentElement(), name);
  if (signature == nullptr) return false;
  std::optional<std::string> text;
  try {
    text = SingleTextContent(signature);
  } catch (const std::runtime_error&) {
    return false;  // the signing reports what is wrong with it
  }
  return text && text->size() == 128 && std::all_of(text->begin(), text->end(), IsHexDigit);
}

void CompleteRequest(const std::string& VegrehajtandoFEaldat, const JobState& job,
                     ExchangeState& exchange, Log& log) {
  xmlNode* root = exchange.XMLDocument_NAV.documentElement();
  std::string indexHashes = RequestIndexHashes(VegrehajtandoFEaldat, exchange.NAV_API_Verzio,
                                               root, exchange.indexHashes, &log);

  std::string& signatureName = exchange.names.var_requestSignature_node_name;
  xmlNode* signature = FindSignature(root, signatureName);
  if (signature == nullptr) {
    // Nothing to complete: the host's file goes out untouched.
    log.add("A kérésben nincs requestSignature elem, a kérés aláírás nélkül megy el. ");
    return;
  }
  std::string KodolatlanRequestSignature = ElementText(signature);
  std::string hashed = KodolatlanRequestSignature + indexHashes;
  log.add("Kódolatlan " + signatureName + " = \"" + hashed + "\" ");
  std::string KodoltRequestSignature = SHA3_512_kodolas(hashed);
  log.add("SHA3-512 " + signatureName + " = \"" + KodoltRequestSignature + "\" ");

  // Only the signature text and the declared encoding change: the host's
  // file keeps its other bytes where they can be kept.
  exchange.XMLDocument_NAV.replaceTextAndSave(
      signature, KodoltRequestSignature, job.requestPath,
      [&](int signedRequest) { exchange.requestLock.holdAlso(signedRequest); });
}
