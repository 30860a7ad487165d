#include "xml/XmlDocument.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>

#include "core/AtomicFile.h"
#include "core/FileDescriptor.h"
#include "core/TextHelpers.h"

namespace {

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_HUGE;
constexpr const char* kDoctypeRefused =
    "The XML document carries a DOCTYPE declaration, which is not accepted";

struct ParserContextFree {
  void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

// Stops the parser at the first DOCTYPE, before any entity is declared.
void RefuseDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  parser->_private = const_cast<char*>(kDoctypeRefused);
  xmlStopParser(parser);
}

void IgnoreError(void*, xmlError*) {}

std::string ParserMessage(xmlParserCtxt* parser) {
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

// libxml2 reports some failures (a conversion from the declared encoding,
// an I/O error) outside the parser context, on standard error. While one is
// alive, those messages are gathered here instead.
class StrayMessages {
 public:
  StrayMessages()
      : previousHandler_(xmlStructuredError), previousContext_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(this, take);
  }
  ~StrayMessages() { xmlSetStructuredErrorFunc(previousContext_, previousHandler_); }
  StrayMessages(const StrayMessages&) = delete;
  StrayMessages& operator=(const StrayMessages&) = delete;

  const std::string& text() const { return text_; }

 private:
  static void take(void* context, xmlError* error) {
    auto* self = static_cast<StrayMessages*>(context);
    if (error == nullptr || error->message == nullptr) return;
    std::string message = Trim(error->message);
    if (message.empty() || self->text_.find(message) != std::string::npos) return;
    if (!self->text_.empty()) self->text_ += "; ";
    self->text_ += message;
  }

  xmlStructuredErrorFunc previousHandler_;
  void* previousContext_;
  std::string text_;
};

std::unique_ptr<xmlParserCtxt, ParserContextFree> NewParser() {
  std::unique_ptr<xmlParserCtxt, ParserContextFree> parser(xmlNewParserCtxt());
  if (!parser) throw std::runtime_error("Out of memory while parsing XML");
  parser->sax->internalSubset = RefuseDoctype;
  parser->sax->serror = IgnoreError;
  parser->vctxt.error = nullptr;
  parser->vctxt.warning = nullptr;
  return parser;
}

}  // namespace

XmlDocument XmlDocument::checked(xmlDoc* doc, xmlParserCtxt* parser,
                                 const std::string& strayMessages) {
  XmlDocument result(doc);
  // A prefix that no declaration binds is a namespace error, which libxml2
  // only records; a namespace-aware reader rejects such a document.
  if (doc == nullptr || !parser->wellFormed || !parser->nsWellFormed ||
      parser->_private != nullptr) {
    std::string message = ParserMessage(parser);
    if (!strayMessages.empty()) message += " (" + strayMessages + ")";
    throw std::runtime_error(message);
  }
  return result;
}

XmlDocument XmlDocument::loadFile(const std::string& path) {
  // Read by the parser in small pieces: a 10 MB request is then held once,
  // as the document, and not a second and third time as raw bytes.
  StrayMessages stray;
  auto parser = NewParser();
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw std::runtime_error("Cannot open \"" + path + "\": " + std::strerror(errno));
  xmlDoc* doc = xmlCtxtReadFd(parser.get(), fd.get(), path.c_str(), nullptr, kParseOptions);
  fd.reset();
  return checked(doc, parser.get(), stray.text());
}

XmlDocument XmlDocument::parseUtf8(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
    throw std::runtime_error("The XML document is too large");
  }
  StrayMessages stray;
  auto parser = NewParser();
  xmlDoc* doc = xmlCtxtReadMemory(parser.get(), text.data(), static_cast<int>(text.size()), nullptr,
                                  "UTF-8", kParseOptions);
  return checked(doc, parser.get(), stray.text());
}

xmlNode* XmlDocument::documentElement() const {
  return doc_ ? xmlDocGetRootElement(doc_.get()) : nullptr;
}

void XmlDocument::setDeclaredEncoding(const std::string& encoding) {
  if (!doc_) return;
  if (doc_->encoding) xmlFree(const_cast<xmlChar*>(doc_->encoding));
  doc_->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(encoding.c_str()));
}

namespace {

// Where the serialised document goes, a piece at a time; an exception from
// it stops the serialisation and is passed on.
struct Sink {
  std::function<void(std::string_view)> take;
  std::exception_ptr failure;
};

void IgnoreGenericError(void*, const char*, ...) {}

int WriteToSink(void* context, const char* buffer, int length) {
  auto* sink = static_cast<Sink*>(context);
  try {
    sink->take(std::string_view(buffer, static_cast<std::size_t>(length)));
    return length;
  } catch (...) {
    sink->failure = std::current_exception();
    return -1;
  }
}

// Serialises as UTF-8 in small pieces, so that a large document is never
// held a second time as one block of bytes.
void Serialise(xmlDoc* doc, std::function<void(std::string_view)> take) {
  Sink sink{std::move(take), nullptr};
  // A failing sink is reported by its exception; libxml2 would also print
  // its own "I/O error" to standard error.
  xmlGenericErrorFunc previousHandler = xmlGenericError;
  void* previousContext = xmlGenericErrorContext;
  xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
  struct Restore {
    xmlGenericErrorFunc handler;
    void* context;
    ~Restore() { xmlSetGenericErrorFunc(context, handler); }
  } restore{previousHandler, previousContext};
  xmlSaveCtxt* save = xmlSaveToIO(WriteToSink, nullptr, &sink, "UTF-8", 0);
  if (save == nullptr) throw std::runtime_error("The XML document cannot be serialised");
  long saved = xmlSaveDoc(save, doc);
  int closed = xmlSaveClose(save);
  if (sink.failure) std::rethrow_exception(sink.failure);
  if (saved < 0 || closed < 0) throw std::runtime_error("The XML document cannot be serialised");
}

}  // namespace

std::string XmlDocument::toUtf8() const {
  std::string text;
  if (doc_) Serialise(doc_.get(), [&](std::string_view piece) { text += piece; });
  return text;
}

void XmlDocument::saveFile(const std::string& path) const {
  if (!doc_) throw std::runtime_error("There is no XML document to save");
  // libxml2 hands over pieces of a few kilobytes; gathered into larger
  // blocks they cost far fewer system calls.
  constexpr std::size_t kBlock = 1 << 20;
  ReplaceFileAtomically(path, [&](int fd) {
    std::string block;
    block.reserve(kBlock);
    Serialise(doc_.get(), [&](std::string_view piece) {
      if (block.size() + piece.size() > kBlock) {
        WriteAll(fd, block, path);
        block.clear();
      }
      block += piece;
    });
    WriteAll(fd, block, path);
  });
}
