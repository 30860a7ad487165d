/*
 * Runs the exchange's request steps on a file, keeping their results and log in a RequestRun, and
 * offers helpers to compare XML by content and to copy request fixtures.
 */
#include "support/RequestRun.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>

#include <filesystem>
#include <stdexcept>

#include "nav/request/RequestPreparation.h"
#include "nav/request/RequestReadAhead.h"
#include "nav/request/RequestSignature.h"
#include "nav/service/ApiVersion.h"

RequestRun::RequestRun(const std::string& XmlFileNeve, const std::string& operation,
                       bool readAhead) {
  RequestReadAhead ahead;
  // The read-ahead starts before the steps so that LoadRequest can take its result, as during the
  // window's start delay.
  if (readAhead) ahead.start(operation, XmlFileNeve);
  try {
    FindRequestFile(operation, XmlFileNeve, job, exchange, log);
    // An unavailable request ends the run with "not available" before loading.
    if (!exchange.KuldendoElerheto) {
      failure = "not available";
      return;
    }
    LoadRequest(job, exchange, log,
                readAhead ? ahead.take(job.requestPath) : std::nullopt);
    exchange.names = NodeNames::forVersion(exchange.NAV_API_Verzio);
    // The completing steps run only for versions above "1.1"; earlier requests stay as they were
    // loaded.
    if (VersionAbove(exchange.NAV_API_Verzio, "1.1")) {
      CompleteRequest(operation, job, exchange, log);
    }
  } catch (const std::exception& error) {
    // Any step that throws ends the run here, and the exception's text becomes the failure.
    failure = error.what();
  }
}

std::string CanonicalXml(const std::string& bytes) {
  // XML_PARSE_NONET stops the parser from fetching anything over the network while it reads the
  // document.
  xmlDoc* doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_HUGE);
  if (doc == nullptr) throw std::runtime_error("not well-formed");
  xmlChar* canonical = nullptr;
  // The fifth argument, 1, keeps comments in the canonical form.
  int size = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 1, &canonical);
  xmlFreeDoc(doc);
  if (size < 0) throw std::runtime_error("cannot be canonicalised");
  std::string text(reinterpret_cast<const char*>(canonical), static_cast<std::size_t>(size));
  xmlFree(canonical);
  return text;
}

std::string CopyFixture(const std::string& fixture, const std::string& folder) {
  std::filesystem::path target = std::filesystem::path(folder) / fixture;
  // copy_file with default options fails when the target already exists, so each fixture can be
  // copied into a folder only once.
  std::filesystem::copy_file(std::string(ORVENTO_TEST_FIXTURES) + "/requests/" + fixture, target);
  return target.string();
}
