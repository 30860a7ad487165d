#include "nav/request/RequestPreparation.h"

#include <optional>
#include <stdexcept>

#include "core/AtomicFile.h"
#include "core/TextHelpers.h"
#include "nav/service/AnswerFilePath.h"
#include "xml/XmlNodeSearch.h"
#include "xml/XmlText.h"

void FindRequestFile(const std::string& VegrehajtandoFEaldat, const std::string& XmlFileNeve,
                     JobState& job, ExchangeState& exchange, Log& log) {
  log.add("Xml kommunikáció típusa: \"" + VegrehajtandoFEaldat + "\" ");
  job.KuldendoXmlFajlElerese = GetLongName(XmlFileNeve);
  if (Trim(job.KuldendoXmlFajlElerese).empty() || !FileExists(job.KuldendoXmlFajlElerese)) {
    return;
  }
  log.add("Beküldendő xml fájl elérése: \"" + job.KuldendoXmlFajlElerese + "\" ");
  job.VisszakapottXmlFajlElerese = AnswerFilePath(job.KuldendoXmlFajlElerese);
  exchange.KuldendoElerheto = true;
}

xmlNode* FindRequestVersion(xmlNode* root, std::string& foundName) {
  foundName = "requestVersion";
  xmlNode* version = RecursiveFindNode(root, foundName);
  if (version == nullptr) {
    foundName = "common:requestVersion";
    version = RecursiveFindNode(root, foundName);
  }
  return version;
}

void LoadRequest(const JobState& job, ExchangeState& exchange, Log& log,
                 std::optional<PreparedRequest> prepared) {
  if (prepared) {
    exchange.XMLDocument_NAV = std::move(prepared->document);
    exchange.indexHashes = std::move(prepared->indexHashes);
  } else {
    exchange.XMLDocument_NAV = XmlDocument::loadFile(job.KuldendoXmlFajlElerese);
  }
  log.add("Betöltve: \"" + job.KuldendoXmlFajlElerese + "\" ");

  std::string foundName;
  xmlNode* version = FindRequestVersion(exchange.XMLDocument_NAV.documentElement(), foundName);
  if (version == nullptr) {
    const std::string missing = "az xml fájl nem tartalmazza a \"common:requestVersion\" részt.";
    log.add("Hiba: " + missing);
    throw std::runtime_error(missing);
  }
  exchange.NAV_API_Verzio = ElementText(version);
  log.add(foundName + " = \"" + exchange.NAV_API_Verzio + "\" ");
}
