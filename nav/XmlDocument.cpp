/*
 * Wraps libxml2 parsing and writing for the exchange's XML. Every parse uses one configured parser
 * that makes no network access, allows very large documents, stops at any DOCTYPE and keeps its
 * errors silent. A failure becomes a std::runtime_error whose text is the DOCTYPE refusal or
 * libxml2's last error with its position. Documents are written out as UTF-8, and saved files are
 * replaced atomically.
 */
#include "nav/XmlDocument.h"

#include <libxml/parser.h>

#include <stdexcept>

#include "app/AtomicFile.h"
#include "app/TextHelpers.h"

namespace {

// XML_PARSE_HUGE lifts libxml2's default size limits, which large invoice data can exceed.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_HUGE;
constexpr const char* kDoctypeRefused =
    "The XML document carries a DOCTYPE declaration, which is not accepted";

struct ParserContextFree {
  void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

// Stops the parser at the first DOCTYPE, before any entity is declared.
void refuseDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  // _private carries the refusal to parserMessage, which reports it ahead of libxml2's own error.
  parser->_private = const_cast<char*>(kDoctypeRefused);
  xmlStopParser(parser);
}

void ignoreError(void*, xmlError*) {}

std::string parserMessage(xmlParserCtxt* parser) {
  if (parser->_private != nullptr) return static_cast<const char*>(parser->_private);
  const xmlError* error = &parser->lastError;
  std::string message =
      error->message ? Trim(error->message) : "The XML document is not well-formed";
  if (error->line > 0) {
    message +=
        " (line " + std::to_string(error->line) + ", column " + std::to_string(error->int2) + ")";
  }
  return message;
}

}  // namespace

XmlDocument XmlDocument::parse(std::string_view bytes, const char* path, const char* encoding) {
  std::unique_ptr<xmlParserCtxt, ParserContextFree> parser(xmlNewParserCtxt());
  if (!parser) throw std::runtime_error("Out of memory while parsing XML");
  parser->sax->internalSubset = refuseDoctype;
  parser->sax->serror = ignoreError;
  parser->vctxt.error = nullptr;
  parser->vctxt.warning = nullptr;
  // xmlCtxtReadMemory takes an int length, so larger input is refused before the cast.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
    throw std::runtime_error("The XML document is too large");
  }
  xmlDoc* doc = xmlCtxtReadMemory(parser.get(), bytes.data(), static_cast<int>(bytes.size()), path,
                                  encoding, kParseOptions);
  XmlDocument result(doc);
  // A recovered error can leave doc set with wellFormed false, and a DOCTYPE stop sets _private;
  // each counts as failure.
  if (doc == nullptr || !parser->wellFormed || parser->_private != nullptr) {
    throw std::runtime_error(parserMessage(parser.get()));
  }
  return result;
}

XmlDocument XmlDocument::loadFile(const std::string& path) {
  // No encoding is forced, so the parser takes it from the byte-order mark or declaration; the
  // path serves as the base URL.
  return parse(readWholeFile(path), path.c_str(), nullptr);
}

XmlDocument XmlDocument::parseUtf8(std::string_view text) { return parse(text, nullptr, "UTF-8"); }

xmlNode* XmlDocument::documentElement() const {
  return doc_ ? xmlDocGetRootElement(doc_.get()) : nullptr;
}

void XmlDocument::setDeclaredEncoding(const std::string& encoding) {
  if (!doc_) return;
  if (doc_->encoding) xmlFree(const_cast<xmlChar*>(doc_->encoding));
  doc_->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(encoding.c_str()));
}

std::string XmlDocument::toUtf8() const {
  if (!doc_) return {};
  xmlChar* buffer = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc_.get(), &buffer, &size, "UTF-8", 0);
  if (buffer == nullptr) throw std::runtime_error("The XML document cannot be serialised");
  std::string text(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
  xmlFree(buffer);
  return text;
}

void XmlDocument::saveFile(const std::string& path) const { replaceFileAtomically(path, toUtf8()); }
