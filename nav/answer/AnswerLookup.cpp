/*
 * Locates elements of a parsed answer by walking libxml2 nodes. It finds the answer kind by its
 * top-level element, nested elements by name with the prefix tries, and values through their
 * parent's direct children.
 */
#include "nav/answer/AnswerLookup.h"

#include "core/TextHelpers.h"
#include "xml/XmlNodeSearch.h"
#include "xml/XmlText.h"

xmlNode* FindAnswerRoot(const XmlDocument& answer, std::string_view kindName) {
  if (answer.empty()) return nullptr;
  // Only the document's top-level nodes are scanned; a matching element deeper down is never taken
  // as the root.
  for (xmlNode* node = answer.get()->children; node != nullptr; node = node->next) {
    if (node->type == XML_ELEMENT_NODE && LocalName(node) == kindName) return node;
  }
  return nullptr;
}

xmlNode* FindNodeWithPrefixes(xmlNode* start, const std::string& baseName,
                              std::string& nameVariable) {
  for (const char* prefix : {"", "ns2:", "ns3:"}) {
    nameVariable = prefix + baseName;
    if (xmlNode* found = RecursiveFindNode(start, nameVariable)) return found;
  }
  return nullptr;
}

xmlNode* FindNodeOnce(xmlNode* start, const std::string& name, std::string& nameVariable) {
  nameVariable = name;
  return RecursiveFindNode(start, nameVariable);
}

std::optional<std::string> ChildNodeValue(const xmlNode* parent, const std::string& name) {
  // A parent without a namespace accepts children from any namespace.
  const std::string parentNamespace = NamespaceOf(parent);
  for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE) continue;
    if (NodeName(child) != name && LocalName(child) != name) continue;
    if (!parentNamespace.empty() && !EqualsIgnoringAsciiCase(NamespaceOf(child), parentNamespace)) {
      continue;
    }
    return SingleTextContent(child);
  }
  return std::nullopt;
}
