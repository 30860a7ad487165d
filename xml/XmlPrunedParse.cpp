#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <memory>
#include <stdexcept>

#include "core/TextHelpers.h"
#include "xml/AttributeLimit.h"
#include "xml/XmlDocument.h"

namespace {

constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_IGNORE_ENC;
constexpr std::size_t kPiece = 64 * 1024;
constexpr const char* kDoctypeRefused =
    "The XML document carries a DOCTYPE declaration, which is not accepted";

// The parse's own state, reached from the parser's callbacks.
struct Pruning {
  const XmlDocument::PruneRule& rule;
  const char* refusal = nullptr;
  // The last element asked about and the answer, since text arrives in many
  // small pieces for one element.
  const xmlNode* lastElement = nullptr;
  bool lastKeepsText = false;
};

Pruning& StateOf(void* context) {
  return *static_cast<Pruning*>(static_cast<xmlParserCtxt*>(context)->_private);
}

bool Named(const std::set<std::string>& names, const xmlNode* element) {
  return names.count(AsciiLower(reinterpret_cast<const char*>(element->name))) > 0;
}

bool KeepsText(void* context) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  Pruning& pruning = StateOf(context);
  const xmlNode* element = parser->node;
  if (element == nullptr) return true;  // outside the document element
  if (element != pruning.lastElement) {
    pruning.lastElement = element;
    pruning.lastKeepsText = Named(pruning.rule.textOf, element);
  }
  return pruning.lastKeepsText;
}

void Characters(void* context, const xmlChar* text, int length) {
  if (KeepsText(context)) xmlSAX2Characters(context, text, length);
}

void CDataBlock(void* context, const xmlChar* text, int length) {
  if (KeepsText(context)) xmlSAX2CDataBlock(context, text, length);
}

void Comment(void* context, const xmlChar* text) {
  if (KeepsText(context)) xmlSAX2Comment(context, text);
}

void Instruction(void* context, const xmlChar* target, const xmlChar* data) {
  if (KeepsText(context)) xmlSAX2ProcessingInstruction(context, target, data);
}

void EndElement(void* context, const xmlChar* localName, const xmlChar* prefix,
                const xmlChar* uri) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  xmlNode* element = parser->node;
  xmlSAX2EndElementNs(context, localName, prefix, uri);
  if (element == nullptr || element->children != nullptr || element->parent == nullptr ||
      element->parent->type != XML_ELEMENT_NODE) {
    return;
  }
  Pruning& pruning = StateOf(context);
  if (Named(pruning.rule.elements, element) || Named(pruning.rule.textOf, element) ||
      Named(pruning.rule.textOf, element->parent)) {
    return;
  }
  if (pruning.lastElement == element) pruning.lastElement = nullptr;
  xmlUnlinkNode(element);
  xmlFreeNode(element);
}

void RefuseDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  StateOf(context).refusal = kDoctypeRefused;
  xmlStopParser(static_cast<xmlParserCtxt*>(context));
}

void IgnoreError(void*, xmlError*) {}

struct ParserFree {
  void operator()(xmlParserCtxt* parser) const {
    if (parser->myDoc != nullptr) xmlFreeDoc(parser->myDoc);
    xmlFreeParserCtxt(parser);
  }
};

std::string FailureText(xmlParserCtxt* parser, const Pruning& pruning) {
  if (pruning.refusal != nullptr) return pruning.refusal;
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

XmlDocument XmlDocument::parsePruned(const std::function<std::size_t(char*, std::size_t)>& read,
                                     const PruneRule& rule) {
  xmlSAXHandler handler{};
  xmlSAXVersion(&handler, 2);
  handler.characters = Characters;
  handler.ignorableWhitespace = Characters;
  handler.cdataBlock = CDataBlock;
  handler.comment = Comment;
  handler.processingInstruction = Instruction;
  handler.endElementNs = EndElement;
  handler.internalSubset = RefuseDoctype;
  handler.serror = IgnoreError;
  handler.error = nullptr;
  handler.warning = nullptr;

  Pruning pruning{rule, nullptr, nullptr, false};
  std::unique_ptr<xmlParserCtxt, ParserFree> parser(
      xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr));
  if (!parser) throw std::runtime_error("Out of memory while parsing XML");
  parser->_private = &pruning;
  xmlCtxtUseOptions(parser.get(), kOptions);
  xmlSwitchEncoding(parser.get(), XML_CHAR_ENCODING_UTF8);

  AttributeLimit limit;
  std::string piece(kPiece, '\0');
  bool stopped = false;
  for (;;) {
    std::size_t got = read(piece.data(), piece.size());
    if (got == 0) break;
    limit.scan(std::string_view(piece.data(), got));
    if (xmlParseChunk(parser.get(), piece.data(), static_cast<int>(got), 0) != 0 ||
        parser->disableSAX) {
      stopped = true;
      break;
    }
  }
  if (!stopped) xmlParseChunk(parser.get(), nullptr, 0, 1);

  if (!parser->wellFormed || !parser->nsWellFormed || pruning.refusal != nullptr ||
      parser->myDoc == nullptr) {
    throw std::runtime_error(FailureText(parser.get(), pruning));
  }
  XmlDocument document(parser->myDoc);
  parser->myDoc = nullptr;
  return document;
}
