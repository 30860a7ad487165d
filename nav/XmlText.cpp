/*
 * Reads text and names from libxml2 nodes. ElementText demands an element whose only child is one
 * non-empty text or CDATA node and throws otherwise. NamespaceOf and LocalName give empty text
 * where libxml2 holds no value.
 */
#include "nav/XmlText.h"

#include <stdexcept>

#include "app/XmlNodeSearch.h"

std::optional<std::string> SingleTextContent(const xmlNode* element) {
  const xmlNode* child = element->children;
  if (child == nullptr) return std::nullopt;
  bool singleText = child->next == nullptr &&
                    (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE);
  if (!singleText) {
    throw std::runtime_error("Element \"" + NodeName(element) +
                             "\" does not contain a single text node");
  }
  // No children and an empty text both give nullopt, which StoreValue turns into an exception:
  // "<a/>" and "<a></a>" both throw.
  if (child->content == nullptr || child->content[0] == '\0') return std::nullopt;
  return std::string(reinterpret_cast<const char*>(child->content));
}

std::string StoreValue(const std::optional<std::string>& value) {
  if (!value)
    throw std::runtime_error("Could not convert variant of type (Null) into type (OleStr)");
  return *value;
}

std::string ElementText(const xmlNode* element) { return StoreValue(SingleTextContent(element)); }

std::string NamespaceOf(const xmlNode* node) {
  return node->ns && node->ns->href ? reinterpret_cast<const char*>(node->ns->href) : "";
}

std::string LocalName(const xmlNode* node) {
  return node->name ? reinterpret_cast<const char*>(node->name) : "";
}
