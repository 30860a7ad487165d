#include "xml/XmlDocument.h"

#include <fcntl.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlsave.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>

#include "core/AtomicFile.h"
#include "core/FileDescriptor.h"
#include "core/TextHelpers.h"
#include "xml/AttributeLimit.h"
#include "xml/ParseFailure.h"
#include "xml/SpilledTexts.h"
#include "xml/XmlText.h"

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
  return ParseFailureText(parser->lastError);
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

// Builds the element as libxml2 does, and notes in it where its start tag
// ends in the file: the offset of the closing '>', plus one so that zero
// means unknown. The parser's offsets count the file's own bytes only while
// it reads them unconverted (UTF-8); a converted file gets no offsets.
void StartElementNotingOffset(void* context, const xmlChar* localName, const xmlChar* prefix,
                              const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                              int attributeCount, int defaultedCount, const xmlChar** attributes) {
  xmlSAX2StartElementNs(context, localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                        defaultedCount, attributes);
  auto* parser = static_cast<xmlParserCtxt*>(context);
  xmlParserInput* input = parser->input;
  xmlNode* element = parser->node;
  if (element == nullptr || element->name != localName || input == nullptr ||
      input->buf == nullptr || input->buf->encoder != nullptr) {
    return;
  }
  long offset = xmlByteConsumed(parser);
  if (offset >= 0) {
    element->_private = reinterpret_cast<void*>(static_cast<std::uintptr_t>(offset) + 1);
  }
}

// The file as the parser reads it, each piece scanned for start tags with
// too many attributes first.
struct FileReader {
  int fd;
  AttributeLimit limit;
  std::string failure;
};

int ReadScanned(void* context, char* buffer, int size) {
  auto* reader = static_cast<FileReader*>(context);
  ssize_t got;
  do {
    got = ::read(reader->fd, buffer, static_cast<std::size_t>(size));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    reader->failure = std::string("Cannot read the XML file: ") + std::strerror(errno);
    return -1;
  }
  try {
    reader->limit.scan(std::string_view(buffer, static_cast<std::size_t>(got)));
  } catch (const std::runtime_error& failure) {
    reader->failure = failure.what();
    return -1;
  }
  return static_cast<int>(got);
}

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
  parser->sax->startElementNs = StartElementNotingOffset;
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw std::runtime_error("Cannot open \"" + path + "\": " + std::strerror(errno));
  struct stat file {};
  bool known = ::fstat(fd.get(), &file) == 0 && S_ISREG(file.st_mode);
  FileReader reader{fd.get(), {}, {}};
  xmlDoc* doc = xmlCtxtReadIO(parser.get(), ReadScanned, nullptr, &reader, path.c_str(), nullptr,
                              kParseOptions);
  fd.reset();
  if (!reader.failure.empty()) {
    if (doc != nullptr) xmlFreeDoc(doc);
    throw std::runtime_error(reader.failure);
  }
  XmlDocument result = checked(doc, parser.get(), stray.text());
  if (known) {
    result.origin_ = Origin{path, static_cast<std::uint64_t>(file.st_size),
                            file.st_mtim.tv_sec * 1000000000LL + file.st_mtim.tv_nsec};
  }
  return result;
}

XmlDocument XmlDocument::parseUtf8(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
    throw std::runtime_error("The XML document is too large");
  }
  AttributeLimit().scan(text);
  StrayMessages stray;
  auto parser = NewParser();
  // Handed to the parser in pieces, as a file is: from memory whole, libxml2
  // would copy the text twice before parsing it (an invoice of megabytes).
  std::string_view rest = text;
  auto readPiece = [](void* context, char* buffer, int size) {
    auto* left = static_cast<std::string_view*>(context);
    std::size_t given = std::min(left->size(), static_cast<std::size_t>(size));
    std::memcpy(buffer, left->data(), given);
    left->remove_prefix(given);
    return static_cast<int>(given);
  };
  xmlDoc* doc =
      xmlCtxtReadIO(parser.get(), readPiece, nullptr, &rest, nullptr, "UTF-8", kParseOptions);
  return checked(doc, parser.get(), stray.text());
}

void XmlDocument::SpilledFree::operator()(SpilledTexts* texts) const { delete texts; }

void XmlDocument::close() {
  doc_.reset();
  spilled_.reset();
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

void XmlDocument::saveFile(const std::string& path,
                           const std::function<void(int fd)>& beforeReplacing) const {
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
    if (beforeReplacing) beforeReplacing(fd);
  });
}

namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
std::string ReadAt(int fd, std::uint64_t offset, std::size_t size, const std::string& path) {
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("Cannot read \"" + path + "\": " + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

struct DeclarationEdit {
  std::uint64_t from;
  std::uint64_t to;
  std::string bytes;
};

// What makes the XML declaration at the start of `head` name UTF-8, as the
// serialiser would write it: an encoding added after the version, a
// differently written "UTF-8" corrected, a declaration added where there is
// none (after a UTF-8 byte-order mark). Nothing to do when it already names
// "UTF-8"; no value when the file is not UTF-8 by its own account or its
// declaration is not understood here.
std::optional<std::optional<DeclarationEdit>> EncodingDeclarationEdit(std::string_view head) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  std::size_t start = head.substr(0, kUtf8Mark.size()) == kUtf8Mark ? kUtf8Mark.size() : 0;
  std::string_view rest = head.substr(start);
  // UTF-16 and UTF-32 begin with a byte-order mark or a zero byte.
  if (rest.size() < 2 || rest[0] == '\0' || rest[1] == '\0' || rest[0] == '\xFE' ||
      rest[0] == '\xFF') {
    return std::nullopt;
  }
  if (rest.size() < 6 || rest.substr(0, 5) != "<?xml" || !IsXmlSpace(rest[5])) {
    return DeclarationEdit{start, start, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"};
  }
  std::size_t end = rest.find("?>");
  if (end == std::string_view::npos) return std::nullopt;
  std::size_t versionEnd = std::string_view::npos;
  for (std::size_t i = 5;;) {
    while (i < end && IsXmlSpace(rest[i])) ++i;
    if (i >= end) break;
    std::size_t nameStart = i;
    while (i < end && rest[i] != '=' && !IsXmlSpace(rest[i])) ++i;
    std::string_view name = rest.substr(nameStart, i - nameStart);
    while (i < end && IsXmlSpace(rest[i])) ++i;
    if (i >= end || rest[i] != '=') return std::nullopt;
    ++i;
    while (i < end && IsXmlSpace(rest[i])) ++i;
    if (i >= end || (rest[i] != '"' && rest[i] != '\'')) return std::nullopt;
    std::size_t valueStart = i + 1;
    std::size_t valueEnd = rest.find(rest[i], valueStart);
    if (valueEnd == std::string_view::npos || valueEnd > end) return std::nullopt;
    std::string_view value = rest.substr(valueStart, valueEnd - valueStart);
    i = valueEnd + 1;
    if (name == "version") {
      versionEnd = i;
    } else if (name == "encoding") {
      if (value == "UTF-8") return std::optional<DeclarationEdit>();
      if (!EqualsIgnoringAsciiCase(value, "UTF-8")) return std::nullopt;
      return DeclarationEdit{start + valueStart, start + valueEnd, "UTF-8"};
    }
  }
  if (versionEnd == std::string_view::npos) return std::nullopt;
  return DeclarationEdit{start + versionEnd, start + versionEnd, " encoding=\"UTF-8\""};
}

// Copies the bytes [from, to) of `in` to the end of `out`, in the kernel
// where it can.
void CopyRange(int in, int out, std::uint64_t from, std::uint64_t to, const std::string& path) {
  auto offset = static_cast<off_t>(from);
  auto left = static_cast<std::size_t>(to - from);
  while (left > 0) {
    ssize_t copied = ::copy_file_range(in, &offset, out, nullptr, left, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied <= 0) break;
    left -= static_cast<std::size_t>(copied);
  }
  // Where the file systems cannot copy between themselves: through memory,
  // in large blocks.
  constexpr std::size_t kBlock = 1 << 20;
  std::string block;
  while (left > 0) {
    block = ReadAt(in, static_cast<std::uint64_t>(offset), std::min(left, kBlock), path);
    if (block.empty()) throw std::runtime_error("\"" + path + "\" became shorter while copied");
    WriteAll(out, block, path);
    offset += static_cast<off_t>(block.size());
    left -= block.size();
  }
}

}  // namespace

std::optional<std::vector<XmlDocument::Edit>> XmlDocument::spliceEdits(
    int fd, const xmlNode* element, std::string_view text) const {
  struct stat file {};
  if (::fstat(fd, &file) != 0 || static_cast<std::uint64_t>(file.st_size) != origin_->size ||
      file.st_mtim.tv_sec * 1000000000LL + file.st_mtim.tv_nsec != origin_->modifiedNanoseconds) {
    return std::nullopt;
  }
  std::vector<Edit> edits;
  constexpr std::size_t kHead = 1024;
  auto declaration = EncodingDeclarationEdit(ReadAt(fd, 0, kHead, origin_->path));
  if (!declaration) return std::nullopt;
  if (*declaration) {
    const DeclarationEdit& edit = **declaration;
    edits.push_back({edit.from, edit.to, edit.bytes});
  }
  if (element == nullptr) return edits;

  // The old text: one text node, or none at all.
  std::string_view old;
  if (const xmlNode* child = element->children) {
    if (child->next != nullptr || child->type != XML_TEXT_NODE) return std::nullopt;
    if (child->content) old = reinterpret_cast<const char*>(child->content);
  }
  auto noted = reinterpret_cast<std::uintptr_t>(element->_private);
  if (noted == 0) return std::nullopt;
  std::uint64_t tagEnd = noted - 1;
  std::uint64_t from = tagEnd + 1;
  if (!edits.empty() && edits.back().to > tagEnd) return std::nullopt;
  // The file must hold the start tag's end, the old text literally, and the
  // end tag right after it: a reference, a CDATA section or a line end the
  // parser normalised would differ.
  if (ReadAt(fd, tagEnd, 1, origin_->path) != ">") return std::nullopt;
  constexpr std::size_t kPiece = 1 << 16;
  for (std::size_t done = 0; done < old.size(); done += kPiece) {
    std::size_t size = std::min(kPiece, old.size() - done);
    if (ReadAt(fd, from + done, size, origin_->path) != old.substr(done, size)) {
      return std::nullopt;
    }
  }
  std::uint64_t to = from + old.size();
  if (ReadAt(fd, to, 2, origin_->path) != "</") return std::nullopt;
  edits.push_back({from, to, std::string(text)});
  return edits;
}

void XmlDocument::replaceTextAndSave(xmlNode* element, std::string_view text,
                                     const std::string& path,
                                     const std::function<void(int fd)>& beforeReplacing) {
  if (!doc_) throw std::runtime_error("There is no XML document to save");
  std::optional<std::vector<Edit>> edits;
  FileDescriptor original;
  if (origin_ && origin_->path == path) {
    original.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (original) edits = spliceEdits(original.get(), element, text);
  }

  if (element != nullptr) SetElementText(element, text);
  setDeclaredEncoding("UTF-8");
  if (!edits) {
    saveFile(path, beforeReplacing);
    return;
  }
  ReplaceFileAtomically(path, [&](int out) {
    std::uint64_t copied = 0;
    for (const Edit& edit : *edits) {
      CopyRange(original.get(), out, copied, edit.from, path);
      WriteAll(out, edit.bytes, path);
      copied = edit.to;
    }
    CopyRange(original.get(), out, copied, origin_->size, path);
    if (beforeReplacing) beforeReplacing(out);
  });
}
