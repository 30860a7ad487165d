#include "nav/RequestSignature.h"

#include <stdexcept>
#include <string_view>
#include <vector>

#include "core/TextHelpers.h"
#include "crypto/Sha3.h"
#include "xml/XmlNodeSearch.h"
#include "xml/XmlText.h"

namespace {

constexpr std::string_view kInvoiceOperation = "invoiceOperation";

// The invoice operations of a manageInvoice request: the first element the
// name search finds, and the later ones of that name beside it.
std::vector<xmlNode*> OuterInvoiceOperations(xmlNode* root) {
  std::vector<xmlNode*> found;
  for (xmlNode* node = RecursiveFindNode(root, kInvoiceOperation); node; node = node->next) {
    if (EqualsIgnoringAsciiCase(NodeName(node), kInvoiceOperation)) found.push_back(node);
  }
  return found;
}

// The operation code sits in a direct child of the same name and namespace.
xmlNode* InnerInvoiceOperation(xmlNode* outer) {
  for (xmlNode* child = outer->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    bool named = NodeName(child) == kInvoiceOperation || LocalName(child) == kInvoiceOperation;
    if (named && EqualsIgnoringAsciiCase(NamespaceOf(child), NamespaceOf(outer))) return child;
  }
  throw std::runtime_error("Element \"" + NodeName(outer) +
                           "\" does not contain an \"invoiceOperation\" element");
}

// Logs and hashes one invoice operation; returns its index hash, empty when
// it has no invoice data.
std::string IndexHash(xmlNode* outer, xmlNode* dataSearchRoot, Log& log) {
  std::string Var_invoiceOperation;
  if (outer != nullptr) {
    Var_invoiceOperation = ElementText(InnerInvoiceOperation(outer));
    log.add("invoiceOperation: \"" + Var_invoiceOperation + "\" ");
  }
  xmlNode* invoiceData = RecursiveFindNode(dataSearchRoot, "invoiceData");
  if (invoiceData == nullptr) return {};

  // The log line carries the hashed text whole. A request may hold 10 MB of
  // invoice data, so the text is copied once, into the line, and hashed
  // from there.
  std::string_view Var_index_hash_alapja = ElementTextView(invoiceData);
  std::string line = Var_invoiceOperation + " + invoiceData BASE64, első index hash: \"";
  std::size_t hashedFrom = line.size();
  line.reserve(hashedFrom + Var_invoiceOperation.size() + Var_index_hash_alapja.size() + 2);
  line += Var_invoiceOperation;
  line += Var_index_hash_alapja;
  std::string Kodolt_Var_index_hash_alapja =
      SHA3_512_kodolas(std::string_view(line).substr(hashedFrom));
  line += "\" ";
  log.add(line);
  log.add("SHA3-512 első index hash: \"" + Kodolt_Var_index_hash_alapja + "\" ");
  return Kodolt_Var_index_hash_alapja;
}

}  // namespace

void CompleteRequest(const JobState& job, ExchangeState& exchange, Log& log) {
  xmlNode* root = exchange.XMLDocument_NAV.documentElement();

  // The service checks the index hash of every invoice of a request, in
  // order. A request with one invoice (or none) takes its data from the
  // first invoiceData anywhere in the document; with several, each
  // operation takes the data inside it.
  std::vector<xmlNode*> operations = OuterInvoiceOperations(root);
  std::string indexHashes;
  if (operations.size() <= 1) {
    indexHashes = IndexHash(operations.empty() ? nullptr : operations.front(), root, log);
  } else {
    for (xmlNode* operation : operations) indexHashes += IndexHash(operation, operation, log);
  }

  const std::string& signatureName = exchange.names.var_requestSignature_node_name;
  if (xmlNode* signature = RecursiveFindNode(root, signatureName)) {
    std::string KodolatlanRequestSignature = ElementText(signature);
    std::string hashed = KodolatlanRequestSignature + indexHashes;
    log.add("Kódolatlan " + signatureName + " = \"" + hashed + "\" ");
    std::string KodoltRequestSignature = SHA3_512_kodolas(hashed);
    log.add("SHA3-512 " + signatureName + " = \"" + KodoltRequestSignature + "\" ");
    SetElementText(signature, KodoltRequestSignature);
  }

  exchange.XMLDocument_NAV.setDeclaredEncoding("UTF-8");
  exchange.XMLDocument_NAV.saveFile(job.KuldendoXmlFajlElerese);
}
