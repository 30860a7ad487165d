#pragma once

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

  bool empty() const { return !doc_; }
  xmlDoc* get() const { return doc_.get(); }
  xmlNode* documentElement() const;

  // Makes the XML declaration name the encoding; a document without one
  // gets one when it is saved.
  void setDeclaredEncoding(const std::string& encoding);

  // Serialises the document as UTF-8 and replaces the file atomically.
  void saveFile(const std::string& path) const;
  std::string toUtf8() const;

  void close() { doc_.reset(); }

 private:
  struct Free {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
  };
  explicit XmlDocument(xmlDoc* doc) : doc_(doc) {}
  // Takes the parser's result, or throws its message.
  // Messages libxml2 gave outside the parser are added to its own.
  static XmlDocument checked(xmlDoc* doc, xmlParserCtxt* parser, const std::string& strayMessages);

  std::unique_ptr<xmlDoc, Free> doc_;
};
