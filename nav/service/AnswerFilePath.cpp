/*
 * Derives the answer file's path from the request path; only '/' counts as a folder separator.
 */
#include "nav/service/AnswerFilePath.h"

std::string AnswerFilePath(const std::string& KuldendoXmlFajlElerese, const CodePage& codePage) {
  std::size_t separator = KuldendoXmlFajlElerese.rfind('/');
  std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  std::string folder = KuldendoXmlFajlElerese.substr(0, nameStart);
  std::string name = KuldendoXmlFajlElerese.substr(nameStart);
  // For example, "/in/szamla.xml" loses ".xml", which gives "/in/szamla_NAV_valasz.xml".
  name.erase(name.size() - codePage.tailBytes(name, 4));
  return folder + name + "_NAV_valasz.xml";
}
