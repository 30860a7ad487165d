#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>

// The strict reading of element texts shared by the request and the answer.
//
// The text of an element whose content is a single text or CDATA node; no
// value (null) when the element has no content or an empty text. Any other
// content (child elements, a comment, mixed content) throws
// "Element \"<qualified name>\" does not contain a single text node".
// A long text that a pruned parse set aside in a temporary file is read
// back from there into the string, its only copy.
std::optional<std::string> SingleTextContent(const xmlNode* element);

// Storing a null value throws
// "Could not convert variant of type (Null) into type (OleStr)".
// The text is moved, not copied.
std::string StoreValue(std::optional<std::string>&& value);

// SingleTextContent followed by StoreValue: the text, or a failure.
std::string ElementText(const xmlNode* element);

// ElementText without a copy, for texts of many megabytes: the view is valid
// while the element's content stays as it is. A text a pruned parse set
// aside has no view (it throws): read those with ElementText.
std::string_view ElementTextView(const xmlNode* element);

// Namespace URI of a node, empty when it has none.
std::string NamespaceOf(const xmlNode* node);

// Local name of a node (without prefix).
std::string LocalName(const xmlNode* node);

// Replaces the content of an element by one text node holding exactly
// `text`. Unlike xmlNodeSetContent, which reads "&" as the start of an
// entity reference, every character is kept as it is.
void SetElementText(xmlNode* element, std::string_view text);
