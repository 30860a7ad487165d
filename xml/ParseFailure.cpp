/*
 * Turns a libxml2 error into one line of text, trimmed, with its line and column when the line is
 * known.
 */
#include "xml/ParseFailure.h"

#include "core/TextHelpers.h"

std::string ParseFailureText(const xmlError& error) {
  std::string message = error.message ? Trim(error.message) : "The XML document is not well-formed";
  if (error.line > 0) {
    message +=
        " (line " + std::to_string(error.line) + ", column " + std::to_string(error.int2) + ")";
  }
  return message;
}
