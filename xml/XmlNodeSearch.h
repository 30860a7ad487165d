#pragma once

#include <libxml/tree.h>

#include <string>
#include <string_view>

// The name of a node as the document model gives it: the qualified name
// (prefix, colon, local name) of an element or attribute, "#text",
// "#cdata-section" and "#comment" for those node kinds.
std::string NodeName(const xmlNode* node);

// Depth-first search in document order, the node itself first, for the first
// node whose name equals SearchNodeName ignoring the case of A to Z.
xmlNode* RecursiveFindNode(xmlNode* ANode, std::string_view SearchNodeName);

// Whether `node` is an element of that local name in that namespace, both
// exactly.
bool IsElement(const xmlNode* node, std::string_view localName, std::string_view namespaceUri);

// Depth-first search in document order, the node itself first, for the first
// element of that local name in that namespace, whatever its prefix.
xmlNode* FindElementInNamespace(xmlNode* ANode, std::string_view localName,
                                std::string_view namespaceUri);
