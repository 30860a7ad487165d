#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <memory>
#include <stdexcept>

#include "core/TextHelpers.h"
#include "xml/AttributeLimit.h"
#include "xml/ParseFailure.h"
#include "xml/SpilledTexts.h"
#include "xml/XmlDocument.h"

namespace {

constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_IGNORE_ENC;
constexpr std::size_t kPiece = 64 * 1024;
constexpr const char* kDoctypeRefused =
    "The XML document carries a DOCTYPE declaration, which is not accepted";
// A kept text longer than this waits in a spill file instead of the
// document: a message of the service may run to tens of megabytes, and its
// reader takes a copy of its own. Shorter texts are not worth a file.
constexpr std::size_t kSpillThreshold = 1 << 20;
constexpr const char* kLostText = "A long text of the XML document could not be read back";

// The parse's own state, reached from the parser's callbacks.
struct Pruning {
  explicit Pruning(const XmlDocument::PruneRule& rule) : rule(rule) {}
  const XmlDocument::PruneRule& rule;
  const char* refusal = nullptr;
  // The last element asked about and the answer, since text arrives in many
  // small pieces for one element.
  const xmlNode* lastElement = nullptr;
  bool lastKeepsText = false;
  // The text or CDATA node the last piece of text went to, and its length.
  const xmlNode* growing = nullptr;
  std::size_t growingLength = 0;
  // Made at the first long text; once a spill fails, texts stay in memory.
  std::unique_ptr<SpilledTexts> spilled;
  bool spillFailed = false;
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

void Refuse(xmlParserCtxt* parser, const char* refusal) {
  StateOf(parser).refusal = refusal;
  xmlStopParser(parser);
}

// Puts the text of a node set aside back into the node, for libxml2 to go on
// growing it; the spill is given up. When not even that works the text is
// lost, and so is the parse.
void Unspill(xmlParserCtxt* parser, xmlNode* node) {
  Pruning& pruning = StateOf(parser);
  pruning.spillFailed = true;
  try {
    std::size_t length = pruning.spilled->restore(node);
    if (parser->node != nullptr && node == parser->node->last && node->type == XML_TEXT_NODE) {
      parser->nodelen = static_cast<int>(length);
      parser->nodemem = static_cast<int>(length) + 1;
    }
  } catch (const std::exception&) {
    Refuse(parser, kLostText);
  }
}

// Sets the text of `node` aside once it is long enough: its later pieces
// then go after it (AddToSpilled).
void SpillWhenLong(xmlParserCtxt* parser, xmlNode* node) {
  Pruning& pruning = StateOf(parser);
  if (pruning.growingLength <= kSpillThreshold || pruning.spillFailed ||
      SpilledTexts::holds(node) || node->content == nullptr ||
      xmlDictOwns(parser->dict, node->content) ||
      node->content == reinterpret_cast<xmlChar*>(&node->properties)) {
    return;
  }
  if (!pruning.spilled) pruning.spilled = std::make_unique<SpilledTexts>(parser->myDoc);
  SpilledTexts& spilled = *pruning.spilled;
  try {
    spilled.flush();
  } catch (const std::exception&) {
    Unspill(parser, spilled.holdingBack());
    return;
  }
  try {
    spilled.take(node);
  } catch (const std::exception&) {
    pruning.spillFailed = true;
  }
}

// The piece goes after the text set aside when libxml2 would add it to that
// node: the node is the element's last child and of the piece's kind.
bool AddToSpilled(xmlParserCtxt* parser, xmlElementType type, const xmlChar* text, int length) {
  xmlNode* last = parser->node != nullptr ? parser->node->last : nullptr;
  if (!SpilledTexts::holds(last) || last->type != type ||
      (type == XML_TEXT_NODE && last->name != xmlStringText)) {
    return false;
  }
  try {
    StateOf(parser).spilled->extend(last, std::string_view(reinterpret_cast<const char*>(text),
                                                           static_cast<std::size_t>(length)));
    return true;
  } catch (const std::exception&) {
    Unspill(parser, last);
    return false;
  }
}

// A piece of kept text, added as libxml2 adds it (to the last text node
// when it can), or to the spill once that node's text is long.
void KeepText(void* context, xmlElementType type, const xmlChar* text, int length,
              void (*add)(void*, const xmlChar*, int)) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  if (AddToSpilled(parser, type, text, length)) return;
  if (parser->disableSAX) return;
  xmlNode* before = parser->node != nullptr ? parser->node->last : nullptr;
  add(context, text, length);
  xmlNode* now = parser->node != nullptr ? parser->node->last : nullptr;
  if (now == nullptr || now->type != type) return;
  Pruning& pruning = StateOf(context);
  if (now != before || now != pruning.growing) {
    pruning.growing = now;
    pruning.growingLength = 0;
  }
  pruning.growingLength += static_cast<std::size_t>(length);
  SpillWhenLong(parser, now);
}

void Characters(void* context, const xmlChar* text, int length) {
  if (KeepsText(context)) KeepText(context, XML_TEXT_NODE, text, length, xmlSAX2Characters);
}

void CDataBlock(void* context, const xmlChar* text, int length) {
  if (!KeepsText(context)) return;
  KeepText(context, XML_CDATA_SECTION_NODE, text, length, xmlSAX2CDataBlock);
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
  Refuse(static_cast<xmlParserCtxt*>(context), kDoctypeRefused);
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
  return ParseFailureText(parser->lastError);
}

}  // namespace

struct XmlDocument::PrunedParser::State {
  explicit State(const PruneRule& rule) : pruning(rule) {}
  Pruning pruning;
  std::unique_ptr<xmlParserCtxt, ParserFree> parser;
  AttributeLimit limit;
  bool stopped = false;

  [[noreturn]] void fail() { throw std::runtime_error(FailureText(parser.get(), pruning)); }

  // The document is read once it is whole: what the spill holds back must
  // be in its file, or back in memory, by then.
  void writeHeldBack() {
    if (!pruning.spilled) return;
    try {
      pruning.spilled->flush();
    } catch (const std::exception&) {
      Unspill(parser.get(), pruning.spilled->holdingBack());
    }
  }
};

XmlDocument::PrunedParser::PrunedParser(const PruneRule& rule)
    : state_(std::make_unique<State>(rule)) {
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

  state_->parser.reset(xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr));
  if (!state_->parser) throw std::runtime_error("Out of memory while parsing XML");
  state_->parser->_private = &state_->pruning;
  xmlCtxtUseOptions(state_->parser.get(), kOptions);
  xmlSwitchEncoding(state_->parser.get(), XML_CHAR_ENCODING_UTF8);
}

XmlDocument::PrunedParser::~PrunedParser() = default;
XmlDocument::PrunedParser::PrunedParser(PrunedParser&&) noexcept = default;

void XmlDocument::PrunedParser::feed(std::string_view piece) {
  State& state = *state_;
  if (state.stopped) state.fail();
  state.limit.scan(piece);
  // xmlParseChunk takes an int; a piece of a read is never near that.
  while (!piece.empty()) {
    std::size_t size = std::min<std::size_t>(piece.size(), kPiece);
    if (xmlParseChunk(state.parser.get(), piece.data(), static_cast<int>(size), 0) != 0 ||
        state.parser->disableSAX) {
      state.stopped = true;
      state.fail();
    }
    piece.remove_prefix(size);
  }
}

XmlDocument XmlDocument::PrunedParser::finish() {
  State& state = *state_;
  xmlParserCtxt* parser = state.parser.get();
  if (!state.stopped) xmlParseChunk(parser, nullptr, 0, 1);
  state.stopped = true;
  state.writeHeldBack();
  if (!parser->wellFormed || !parser->nsWellFormed || state.pruning.refusal != nullptr ||
      parser->myDoc == nullptr) {
    state.fail();
  }
  XmlDocument document(parser->myDoc);
  parser->myDoc = nullptr;
  document.spilled_.reset(state.pruning.spilled.release());
  return document;
}

XmlDocument XmlDocument::parsePruned(const std::function<std::size_t(char*, std::size_t)>& read,
                                     const PruneRule& rule) {
  PrunedParser parser(rule);
  std::string piece(kPiece, '\0');
  for (std::size_t got; (got = read(piece.data(), piece.size())) != 0;) {
    parser.feed(std::string_view(piece.data(), got));
  }
  return parser.finish();
}
