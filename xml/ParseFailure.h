#pragma once

#include <libxml/xmlerror.h>

#include <string>

// The text of a parser's failure: its message, and where in the document
// (line and column) when it knows.
std::string ParseFailureText(const xmlError& error);
