#include "xml/XmlText.h"

#include <stdexcept>

#include "xml/XmlNodeSearch.h"

namespace {

// SingleTextContent without the copy.
std::optional<std::string_view> SingleTextView(const xmlNode* element) {
  const xmlNode* child = element->children;
  if (child == nullptr) return std::nullopt;
  bool singleText = child->next == nullptr &&
                    (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE);
  if (!singleText) {
    throw std::runtime_error("Element \"" + NodeName(element) +
                             "\" does not contain a single text node");
  }
  if (child->content == nullptr || child->content[0] == '\0') return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(child->content));
}

[[noreturn]] void ThrowNullConversion() {
  throw std::runtime_error("Could not convert variant of type (Null) into type (OleStr)");
}

}  // namespace

std::optional<std::string> SingleTextContent(const xmlNode* element) {
  std::optional<std::string_view> text = SingleTextView(element);
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::string StoreValue(const std::optional<std::string>& value) {
  if (!value) ThrowNullConversion();
  return *value;
}

std::string ElementText(const xmlNode* element) { return std::string(ElementTextView(element)); }

std::string_view ElementTextView(const xmlNode* element) {
  std::optional<std::string_view> text = SingleTextView(element);
  if (!text) ThrowNullConversion();
  return *text;
}

std::string NamespaceOf(const xmlNode* node) {
  return node->ns && node->ns->href ? reinterpret_cast<const char*>(node->ns->href) : "";
}

std::string LocalName(const xmlNode* node) {
  return node->name ? reinterpret_cast<const char*>(node->name) : "";
}

void SetElementText(xmlNode* element, std::string_view text) {
  xmlNodeSetContent(element, nullptr);
  xmlNodeAddContentLen(element, reinterpret_cast<const xmlChar*>(text.data()),
                       static_cast<int>(text.size()));
}
