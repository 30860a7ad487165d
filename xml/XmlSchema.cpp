#include "xml/XmlSchema.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>

#include <mutex>
#include <stdexcept>

#include "core/TextHelpers.h"
#include "xml/XmlNodeSearch.h"

namespace {

using SchemaFiles = std::map<std::string, std::string_view, std::less<>>;

// What the loader serves while this thread parses a schema; null otherwise.
struct SchemaLoading {
  const SchemaFiles* files = nullptr;
  std::vector<std::string> missing;
};
thread_local SchemaLoading* tActiveLoading = nullptr;

xmlExternalEntityLoader gPreviousLoader = nullptr;

// libxml2 loads a schema's imports through the one process-wide entity
// loader. While a schema is parsed on this thread, this one serves the files
// it was given and refuses every other location; at any other time it hands
// the request to the loader it replaced, so other parsing is unchanged.
xmlParserInput* ServeSchemaFile(const char* url, const char* id, xmlParserCtxt* context) {
  SchemaLoading* loading = tActiveLoading;
  if (loading == nullptr) {
    return gPreviousLoader != nullptr ? gPreviousLoader(url, id, context) : nullptr;
  }
  std::string_view location = url != nullptr ? url : "";
  auto file = loading->files->find(location);
  if (file == loading->files->end()) {
    loading->missing.emplace_back(location);
    return nullptr;
  }
  // Copied: libxml2 2.9's static input buffers can hand the parser the same
  // bytes twice.
  xmlParserInputBuffer* buffer = xmlParserInputBufferCreateMem(
      file->second.data(), static_cast<int>(file->second.size()), XML_CHAR_ENCODING_NONE);
  if (buffer == nullptr) return nullptr;
  xmlParserInput* input = xmlNewIOInputStream(context, buffer, XML_CHAR_ENCODING_NONE);
  if (input == nullptr) {
    xmlFreeParserInputBuffer(buffer);
    return nullptr;
  }
  input->filename = reinterpret_cast<char*>(xmlStrdup(BAD_CAST file->first.c_str()));
  return input;
}

void InstallSchemaLoader() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    gPreviousLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(ServeSchemaFile);
  });
}

// The validator writes element names as "{namespace}name"; the person who
// reads the message knows the element by its name. A pattern's "{8}" or
// "{1,30}" holds no ':' and stays.
std::string WithoutNamespaceNames(std::string message) {
  std::size_t from = 0;
  for (std::size_t open; (open = message.find('{', from)) != std::string::npos;) {
    std::size_t close = message.find('}', open);
    if (close == std::string::npos) break;
    if (message.find(':', open) < close) {
      message.erase(open, close - open + 1);
      from = open;
    } else {
      from = open + 1;
    }
  }
  return Trim(message);
}

std::string PathOf(const xmlNode* node) {
  std::string path;
  if (node != nullptr && node->type == XML_ATTRIBUTE_NODE) {
    path = "/@" + NodeName(node);
    node = node->parent;
  }
  for (; node != nullptr && node->type == XML_ELEMENT_NODE; node = node->parent) {
    path.insert(0, "/" + NodeName(node));
  }
  return path;
}

void CollectParserMessage(void* context, xmlError* error) {
  if (error == nullptr || error->message == nullptr || error->level < XML_ERR_ERROR) return;
  auto* messages = static_cast<std::string*>(context);
  if (!messages->empty()) messages->append("; ");
  messages->append(Trim(error->message));
}

struct Violations {
  std::vector<SchemaViolation> found;
  const void* lastNode = nullptr;
  bool lastWasFacet = false;
};

void CollectViolation(void* context, xmlError* error) {
  if (error == nullptr || error->level < XML_ERR_ERROR) return;
  auto* violations = static_cast<Violations*>(context);
  std::string message = WithoutNamespaceNames(error->message ? error->message : "");
  // A value that breaks a facet (a pattern, a length) is reported twice: by
  // the facet, then as "not a valid value" of its type. The first says why.
  bool sameNode = error->node != nullptr && error->node == violations->lastNode;
  bool repeat = sameNode && violations->lastWasFacet &&
                message.find("is not a valid value of") != std::string::npos;
  violations->lastNode = error->node;
  violations->lastWasFacet = message.find("[facet '") != std::string::npos;
  if (repeat) return;
  auto* node = static_cast<const xmlNode*>(error->node);
  long line = error->line;
  if (line <= 0 && node != nullptr) line = xmlGetLineNo(node);
  violations->found.push_back({line, PathOf(node), std::move(message)});
}

struct ParserContextFree {
  void operator()(xmlSchemaParserCtxt* context) const { xmlSchemaFreeParserCtxt(context); }
};
struct ValidContextFree {
  void operator()(xmlSchemaValidCtxt* context) const { xmlSchemaFreeValidCtxt(context); }
};

}  // namespace

XmlSchema XmlSchema::parse(std::string_view schema, const SchemaFiles& files) {
  InstallSchemaLoader();
  std::unique_ptr<xmlSchemaParserCtxt, ParserContextFree> parser(
      xmlSchemaNewMemParserCtxt(schema.data(), static_cast<int>(schema.size())));
  if (!parser) throw std::runtime_error("Out of memory while parsing an XML schema");
  std::string messages;
  xmlSchemaSetParserStructuredErrors(parser.get(), CollectParserMessage, &messages);

  SchemaLoading loading{&files, {}};
  tActiveLoading = &loading;
  XmlSchema result;
  result.schema_.reset(xmlSchemaParse(parser.get()));
  tActiveLoading = nullptr;

  if (!loading.missing.empty()) {
    throw std::runtime_error("The XML schema imports \"" + loading.missing.front() +
                             "\", which the program does not carry");
  }
  if (!result.schema_ || !messages.empty()) {
    throw std::runtime_error("The XML schema cannot be parsed" +
                             (messages.empty() ? std::string() : ": " + messages));
  }
  return result;
}

std::vector<SchemaViolation> XmlSchema::validate(const xmlDoc* document) const {
  if (!schema_) throw std::runtime_error("There is no XML schema to validate with");
  std::unique_ptr<xmlSchemaValidCtxt, ValidContextFree> validator(
      xmlSchemaNewValidCtxt(schema_.get()));
  if (!validator) throw std::runtime_error("Out of memory while validating an XML document");
  Violations violations;
  xmlSchemaSetValidStructuredErrors(validator.get(), CollectViolation, &violations);
  int result = xmlSchemaValidateDoc(validator.get(), const_cast<xmlDoc*>(document));
  if (result < 0) throw std::runtime_error("The XML document could not be validated");
  if (result > 0 && violations.found.empty()) {
    violations.found.push_back({0, {}, "The document does not follow its schema"});
  }
  return std::move(violations.found);
}
