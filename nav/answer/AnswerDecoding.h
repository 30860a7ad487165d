#pragma once

#include <string>
#include <string_view>

// The answer body as UTF-8 text, decoded by the rules of its media type:
// an XML type (application/xml, application/xml-external-parsed-entity,
// application/xml-dtd, or a "+xml" subtype outside "text") follows the
// body's byte-order mark or XML declaration, UTF-8 when neither names an
// encoding, and so do the XML text types (text/xml,
// text/xml-external-parsed-entity, text/*+xml) without a charset parameter;
// any other type follows the charset parameter, and another text type
// without one counts as ISO-8859-1. An answer with no media type, or one
// that is neither XML nor text and names no charset, is treated like an XML
// type: the service only ever answers XML. A byte-order mark is not part of the text.
std::string DecodeAnswerBody(std::string_view contentType, std::string_view body);

// Whether DecodeAnswerBody would read the body, whose first bytes (a few
// kilobytes) are `bodyStart`, as UTF-8, and its declaration names UTF-8 or
// no encoding: then the body's own bytes are its text, once they are known
// to be UTF-8.
bool IsUtf8AsSent(std::string_view contentType, std::string_view bodyStart);

// An HTML page (text/html or application/xhtml+xml): what a proxy or gateway
// sends, never the service.
bool IsHtmlMediaType(std::string_view contentType);
