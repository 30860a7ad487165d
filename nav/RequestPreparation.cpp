#include "nav/RequestPreparation.h"

#include <sys/stat.h>

#include <stdexcept>

#include "app/TextHelpers.h"
#include "app/XmlNodeSearch.h"
#include "nav/XmlText.h"

namespace {

// Only a regular file (or a link to one) counts; a folder or a device does
// not.
bool IsExistingFile(const std::string& path) {
  struct stat entry {};
  return ::stat(path.c_str(), &entry) == 0 && S_ISREG(entry.st_mode);
}

}  // namespace

void FindRequestFile(const std::string& VegrehajtandoFEaldat, const std::string& XmlFileNeve,
                     JobState& job, ExchangeState& exchange, Log& log) {
  log.add("Xml kommunikáció típusa: \"" + VegrehajtandoFEaldat + "\" ");
  job.KuldendoXmlFajlElerese = GetLongName(XmlFileNeve);
  if (Trim(job.KuldendoXmlFajlElerese).empty() || !IsExistingFile(job.KuldendoXmlFajlElerese)) {
    return;
  }
  log.add("Beküldendő xml fájl elérése: \"" + job.KuldendoXmlFajlElerese + "\" ");
  job.VisszakapottXmlFajlElerese = AnswerFileName(job.KuldendoXmlFajlElerese);
  exchange.KuldendoElerheto = true;
}

void LoadRequest(const JobState& job, ExchangeState& exchange, Log& log) {
  exchange.XMLDocument_NAV = XmlDocument::loadFile(job.KuldendoXmlFajlElerese);
  log.add("Betöltve: \"" + job.KuldendoXmlFajlElerese + "\" ");

  xmlNode* root = exchange.XMLDocument_NAV.documentElement();
  std::string foundName = "requestVersion";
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
  exchange.NAV_API_Verzio = ElementText(version);
  log.add(foundName + " = \"" + exchange.NAV_API_Verzio + "\" ");
}

std::string AnswerFileName(const std::string& KuldendoXmlFajlElerese) {
  std::size_t slash = KuldendoXmlFajlElerese.rfind('/');
  std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string folder = KuldendoXmlFajlElerese.substr(0, nameStart);
  std::string name = KuldendoXmlFajlElerese.substr(nameStart);
  // Characters, not bytes: a name ending in "ő.xml" loses four characters.
  std::size_t keep = Utf8Length(name) > 4 ? Utf8Length(name) - 4 : 0;
  std::size_t cut = 0;
  for (std::size_t characters = 0; cut < name.size(); ++cut) {
    bool characterStarts = (static_cast<unsigned char>(name[cut]) & 0xC0) != 0x80;
    if (characterStarts && characters++ == keep) break;
  }
  return folder + name.substr(0, cut) + "_NAV_valasz.xml";
}
