#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>
#include <string_view>

#include "xml/XmlDocument.h"

// The three lookups the answer interpretation is built on. The service
// writes its answers with generated prefixes that change between operations
// and over time, so elements are searched under the plain name and under the
// "ns2:" and "ns3:" forms, and values are read through their parent.

// The first top-level element of the answer whose local name is exactly
// `kindName`; a prefix on it does not matter. None when the answer has no
// such element.
xmlNode* FindAnswerRoot(const XmlDocument& answer, std::string_view kindName);

// Searches from `start` (itself first, then depth-first in document order,
// ignoring ASCII case) for `baseName`, then "ns2:" + baseName, then
// "ns3:" + baseName. `nameVariable` is left holding the name last tried, so
// it names the node as it was found, or the "ns3:" form when nothing was.
xmlNode* FindNodeWithPrefixes(xmlNode* start, const std::string& baseName,
                              std::string& nameVariable);

// The same search under one name only, for the lookups that never had the
// prefixed tries.
xmlNode* FindNodeOnce(xmlNode* start, const std::string& name, std::string& nameVariable);

// The text of `parent`'s first direct child element whose qualified or local
// name is exactly `name` and which, when the parent has a namespace, lies in
// the same namespace (compared ignoring ASCII case). Null when there is no
// such child or its text is empty; throws "Element \"...\" does not contain a
// single text node" when its content is anything but one text node.
std::optional<std::string> ChildNodeValue(const xmlNode* parent, const std::string& name);
