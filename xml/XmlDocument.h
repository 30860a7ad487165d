#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class SpilledTexts;

// An owned libxml2 document. Documents are parsed without network access
// and without loading external entities, and a document that carries a
// DOCTYPE is refused: neither the host's requests nor the service's answers
// have one, and entity declarations are how a small hostile file expands to
// gigabytes. Text nodes of any size are accepted (a request may hold a 10 MB
// invoice in one element). Failures throw std::runtime_error with the
// parser's message.
class XmlDocument {
 public:
  XmlDocument() = default;

  // Loads a file, following the encoding its byte-order mark or declaration
  // names.
  static XmlDocument loadFile(const std::string& path);

  // Parses UTF-8 text as UTF-8, whatever encoding its declaration names.
  static XmlDocument parseUtf8(std::string_view text);

  // What a pruned parse keeps of a document beside its structure: local
  // names, in lower case, compared ignoring the case of A to Z.
  struct PruneRule {
    // Elements whose text (and comments) is kept; every other element's text
    // is dropped as it is read.
    std::set<std::string> textOf;
    // Elements kept even when empty; other elements left with no content
    // are dropped when they end (never the document element, nor a child of
    // an element whose text is kept).
    std::set<std::string> elements;
  };

  // Parses UTF-8 read a piece at a time (`read` fills the buffer and returns
  // the bytes given, 0 at the end, or throws) into a document that holds
  // what `rule` keeps, so that its size follows what is read from it, not the
  // input's. The declaration's encoding is not followed. Refuses an element
  // with too many attributes (AttributeLimit) before parsing it. A kept text
  // of more than a megabyte waits in a temporary file owned by the document:
  // its node holds no content, SingleTextContent reads it, and saving or
  // serialising the document leaves it out.
  static XmlDocument parsePruned(const std::function<std::size_t(char*, std::size_t)>& read,
                                 const PruneRule& rule);

  // The same parse fed a piece at a time, as the pieces arrive.
  class PrunedParser {
   public:
    explicit PrunedParser(const PruneRule& rule);
    ~PrunedParser();
    PrunedParser(PrunedParser&&) noexcept;
    // Parses the next piece; throws std::runtime_error with the parser's
    // message once the document cannot be well-formed.
    void feed(std::string_view piece);
    // The document, once every piece was fed; throws as parsePruned does.
    XmlDocument finish();

   private:
    struct State;
    std::unique_ptr<State> state_;
  };

  bool empty() const { return !doc_; }
  xmlDoc* get() const { return doc_.get(); }
  xmlNode* documentElement() const;

  // Makes the XML declaration name the encoding; a document without one
  // gets one when it is saved.
  void setDeclaredEncoding(const std::string& encoding);

  // Serialises the document as UTF-8 and replaces the file atomically.
  // `beforeReplacing`, when given, gets the new file once it is written and
  // before it takes the path.
  void saveFile(const std::string& path,
                const std::function<void(int fd)>& beforeReplacing = {}) const;

  // Gives `element` (none when null) the text `text`, makes the declaration
  // name UTF-8 and replaces the file at `path` atomically with the document.
  // When the document was loaded from that file, read as UTF-8, and the
  // element's text stands in it literally (no reference, no CDATA section),
  // the file keeps its own bytes: only that text and the declaration's
  // encoding are rewritten, the rest is copied as it lies. Otherwise the
  // whole document is serialised as saveFile does. `beforeReplacing` as
  // for saveFile.
  void replaceTextAndSave(xmlNode* element, std::string_view text, const std::string& path,
                          const std::function<void(int fd)>& beforeReplacing = {});
  std::string toUtf8() const;

  void close();

 private:
  struct Free {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
  };
  // The texts a pruned parse set aside; freed with the document.
  struct SpilledFree {
    void operator()(SpilledTexts* texts) const;
  };
  explicit XmlDocument(xmlDoc* doc) : doc_(doc) {}
  // Takes the parser's result, or throws its message.
  // Messages libxml2 gave outside the parser are added to its own.
  static XmlDocument checked(xmlDoc* doc, xmlParserCtxt* parser, const std::string& strayMessages);

  // The file the document was read from, as it was then: a splice into a
  // file that has changed since would not be the document.
  struct Origin {
    std::string path;
    std::uint64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
  };
  // The edits that turn the origin's bytes into the document with `text` in
  // `element`; none when the file cannot be spliced.
  struct Edit {
    std::uint64_t from;
    std::uint64_t to;
    std::string bytes;
  };
  std::optional<std::vector<Edit>> spliceEdits(int fd, const xmlNode* element,
                                               std::string_view text) const;

  std::unique_ptr<xmlDoc, Free> doc_;
  std::unique_ptr<SpilledTexts, SpilledFree> spilled_;
  std::optional<Origin> origin_;
};
