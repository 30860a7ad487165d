/*
 * Gives nodes their document-model names and finds nodes in a subtree, either by that name
 * ignoring ASCII case or by exact local name and namespace URI. Both searches share one
 * depth-first walk that moves through the children, next and parent links, keeping nothing but the
 * current node.
 */
#include "xml/XmlNodeSearch.h"

#include "core/TextHelpers.h"

std::string NodeName(const xmlNode* node) {
  switch (node->type) {
    case XML_TEXT_NODE:
      return "#text";
    case XML_CDATA_SECTION_NODE:
      return "#cdata-section";
    case XML_COMMENT_NODE:
      return "#comment";
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      return "#document";
    default:
      break;
  }
  // Any other kind (a processing instruction, an entity reference) keeps its bare name, or "" when
  // it has none.
  std::string name = node->name ? reinterpret_cast<const char*>(node->name) : "";
  // Element "Body" under a namespace with prefix "soap" gives "soap:Body"; with a default
  // namespace (no prefix) it stays "Body".
  if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns &&
      node->ns->prefix) {
    return reinterpret_cast<const char*>(node->ns->prefix) + (":" + name);
  }
  return name;
}

namespace {

// The first node in document order from `start` (itself first) that
// `matches`.
template <typename Matches>
xmlNode* FindDepthFirst(xmlNode* ANode, const Matches& matches) {
  if (ANode == nullptr) return nullptr;
  // An explicit stack instead of recursion: a hostile document may nest
  // deeper than the call stack allows.
  xmlNode* node = ANode;
  while (node != nullptr) {
    if (matches(node)) return node;
    // The children of an entity reference belong to the entity's declaration, not to this subtree,
    // so the walk never enters them.
    if (node->children != nullptr && node->type != XML_ENTITY_REF_NODE) {
      node = node->children;
      continue;
    }
    while (node != ANode && node->next == nullptr) node = node->parent;
    if (node == ANode) return nullptr;
    node = node->next;
  }
  return nullptr;
}

}  // namespace

xmlNode* RecursiveFindNode(xmlNode* ANode, std::string_view SearchNodeName) {
  return FindDepthFirst(ANode, [&](const xmlNode* node) {
    // "SOAP:body" matches a search for "soap:Body", but a different prefix for the same namespace
    // does not.
    return EqualsIgnoringAsciiCase(NodeName(node), SearchNodeName);
  });
}

bool IsElement(const xmlNode* node, std::string_view localName, std::string_view namespaceUri) {
  // The prefix is not compared; only the namespace URI counts.
  return node->type == XML_ELEMENT_NODE && node->name != nullptr &&
         reinterpret_cast<const char*>(node->name) == localName && node->ns != nullptr &&
         node->ns->href != nullptr &&
         reinterpret_cast<const char*>(node->ns->href) == namespaceUri;
}

xmlNode* FindElementInNamespace(xmlNode* ANode, std::string_view localName,
                                std::string_view namespaceUri) {
  return FindDepthFirst(
      ANode, [&](const xmlNode* node) { return IsElement(node, localName, namespaceUri); });
}
