/*
 * Reads element text strictly: the element must hold a single text or CDATA node, or nothing. A
 * missing or empty text becomes no value, which StoreValue, and so ElementText and
 * ElementTextView, turn into the conversion failure. Text that a pruned parse set aside is read
 * back whole through SpilledTexts, and it has no view. SetElementText writes text back as one
 * literal text node.
 */
#include "xml/XmlText.h"

#include <stdexcept>
#include <utility>

#include "xml/SpilledTexts.h"
#include "xml/XmlNodeSearch.h"

namespace {

// The element's one text or CDATA node; null when it has no content.
const xmlNode* SingleTextNode(const xmlNode* element) {
  const xmlNode* child = element->children;
  if (child == nullptr) return nullptr;
  // "<a>x<!--c--></a>" and "<a><b/></a>" both throw; "<a/>" returns null.
  bool singleText = child->next == nullptr &&
                    (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE);
  if (!singleText) {
    throw std::runtime_error("Element \"" + NodeName(element) +
                             "\" does not contain a single text node");
  }
  return child;
}

// The text held in the node itself; none when it is empty.
std::optional<std::string_view> InNode(const xmlNode* text) {
  // An empty text counts the same as no child at all.
  if (text->content == nullptr || text->content[0] == '\0') return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(text->content));
}

[[noreturn]] void ThrowNullConversion() {
  throw std::runtime_error("Could not convert variant of type (Null) into type (OleStr)");
}

}  // namespace

std::optional<std::string> SingleTextContent(const xmlNode* element) {
  const xmlNode* text = SingleTextNode(element);
  if (text == nullptr) return std::nullopt;
  // Checked before the node's own content is read.
  if (SpilledTexts::holds(text)) return SpilledTexts::text(text);
  std::optional<std::string_view> inNode = InNode(text);
  if (!inNode) return std::nullopt;
  return std::string(*inNode);
}

std::string StoreValue(std::optional<std::string>&& value) {
  if (!value) ThrowNullConversion();
  // The caller's optional is left holding a moved-from string.
  return std::move(*value);
}

std::string ElementText(const xmlNode* element) { return StoreValue(SingleTextContent(element)); }

std::string_view ElementTextView(const xmlNode* element) {
  const xmlNode* text = SingleTextNode(element);
  // Throws before the content is looked at, so an empty node can never yield a view that stands
  // for a spilled text.
  if (text != nullptr && SpilledTexts::holds(text)) {
    throw std::runtime_error("The text of element \"" + NodeName(element) +
                             "\" lies in a temporary file and has no view");
  }
  // No child and an empty text both end in the conversion failure.
  std::optional<std::string_view> inNode = text != nullptr ? InNode(text) : std::nullopt;
  if (!inNode) ThrowNullConversion();
  return *inNode;
}

std::string NamespaceOf(const xmlNode* node) {
  return node->ns && node->ns->href ? reinterpret_cast<const char*>(node->ns->href) : "";
}

std::string LocalName(const xmlNode* node) {
  return node->name ? reinterpret_cast<const char*>(node->name) : "";
}

void SetElementText(xmlNode* element, std::string_view text) {
  // Clearing with null drops every existing child first. The text is then added by its length, so
  // an '&' in it stays a character.
  xmlNodeSetContent(element, nullptr);
  xmlNodeAddContentLen(element, reinterpret_cast<const xmlChar*>(text.data()),
                       static_cast<int>(text.size()));
}
