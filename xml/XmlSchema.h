#pragma once

#include <libxml/xmlschemas.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One violation the validator found: the line in the validated document, the
// element's path from the document element (qualified names as the document
// writes them, "/a/b:c"; empty when the validator named no element) and the
// validator's message, namespace names left out.
struct SchemaViolation {
  long line = 0;
  std::string path;
  std::string message;
};

// A parsed XML schema, owned. It is parsed from memory, and every file it
// imports or includes is served from memory by its location as written:
// nothing is read from the network or the file system. Failures throw
// std::runtime_error with libxml2's message.
class XmlSchema {
 public:
  XmlSchema() = default;

  // Parses `schema`; `files` holds the texts of the files it imports, by the
  // location the importing file gives. A location missing from `files` is a
  // failure. The texts must outlive the call only.
  static XmlSchema parse(std::string_view schema,
                         const std::map<std::string, std::string_view, std::less<>>& files);

  bool empty() const { return !schema_; }

  // Every violation of the document, in the validator's order; none when it
  // is valid. The document is not changed. Safe to call from several threads
  // at once on one schema.
  std::vector<SchemaViolation> validate(const xmlDoc* document) const;

 private:
  struct Free {
    void operator()(xmlSchema* schema) const { xmlSchemaFree(schema); }
  };
  std::unique_ptr<xmlSchema, Free> schema_;
};
