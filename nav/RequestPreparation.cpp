/*
 * Prepares the request before signing. FindRequestFile records the host file's long path and its
 * answer path in the job. LoadRequest reads job.KuldendoXmlFajlElerese, so it relies on
 * FindRequestFile having set it.
 */
#include "nav/RequestPreparation.h"

#include <stdexcept>

#include "core/AtomicFile.h"
#include "core/TextHelpers.h"
#include "nav/AnswerFile.h"
#include "xml/XmlNodeSearch.h"
#include "xml/XmlText.h"

void FindRequestFile(const std::string& VegrehajtandoFEaldat, const std::string& XmlFileNeve,
                     JobState& job, ExchangeState& exchange, Log& log) {
  log.add("Xml kommunikáció típusa: \"" + VegrehajtandoFEaldat + "\" ");
  job.KuldendoXmlFajlElerese = GetLongName(XmlFileNeve);
  // A blank or missing path returns with KuldendoElerheto still false and the answer path left as
  // it was.
  if (Trim(job.KuldendoXmlFajlElerese).empty() || !FileExists(job.KuldendoXmlFajlElerese)) {
    return;
  }
  log.add("Beküldendő xml fájl elérése: \"" + job.KuldendoXmlFajlElerese + "\" ");
  job.VisszakapottXmlFajlElerese = AnswerFilePath(job.KuldendoXmlFajlElerese);
  exchange.KuldendoElerheto = true;
}

void LoadRequest(const JobState& job, ExchangeState& exchange, Log& log) {
  exchange.XMLDocument_NAV = XmlDocument::loadFile(job.KuldendoXmlFajlElerese);
  log.add("Betöltve: \"" + job.KuldendoXmlFajlElerese + "\" ");

  xmlNode* root = exchange.XMLDocument_NAV.documentElement();
  std::string foundName = "requestVersion";
  // The unprefixed name is tried first; foundName ends as the name that matched, for the log line.
  xmlNode* version = RecursiveFindNode(root, foundName);
  if (version == nullptr) {
    foundName = "common:requestVersion";
    version = RecursiveFindNode(root, foundName);
  }
  if (version == nullptr) {
    const std::string missing = "az xml fájl nem tartalmazza a \"common:requestVersion\" részt.";
    log.add("Hiba: " + missing);
    throw std::runtime_error(missing);
  }
  // ElementText throws when the element is empty or holds anything but one text node.
  exchange.NAV_API_Verzio = ElementText(version);
  log.add(foundName + " = \"" + exchange.NAV_API_Verzio + "\" ");
}
