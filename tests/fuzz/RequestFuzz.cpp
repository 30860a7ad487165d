// The host's request file, loaded and, above version 1.1, signed as an
// invoice submission or as a technical annulment, by the document's own
// kind where it names one.
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "FuzzCheck.h"
#include "core/JobState.h"
#include "core/Log.h"
#include "nav/request/RequestPreparation.h"
#include "nav/request/RequestSignature.h"
#include "nav/service/ApiVersion.h"
#include "nav/service/ExchangeState.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::ScratchFolder() + "/keres.xml";
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string operation = text.find("ManageAnnulmentRequest") != std::string_view::npos
                                    ? "manageAnnulment"
                                    : "manageInvoice";
  JobState job;
  ExchangeState exchange;
  Log log;
  FindRequestFile(operation, path, job, exchange, log);
  FUZZ_CHECK(exchange.KuldendoElerheto);
  try {
    LoadRequest(job, exchange, log);
  } catch (const std::runtime_error&) {
    return 0;
  }
  exchange.names = NodeNames::forVersion(exchange.NAV_API_Verzio);
  if (!VersionAbove(exchange.NAV_API_Verzio, "1.1")) return 0;
  try {
    CompleteRequest(operation, job, exchange, log);
  } catch (const std::runtime_error&) {
    return 0;
  }
  // The signed request is written back as XML that loads again.
  XmlDocument::loadFile(path);
  return 0;
}
