#include "nav/AnswerFile.h"

#include "core/Utf8.h"

namespace {

// Byte length of the last `count` characters of a UTF-8 text, or of the
// whole text when it has fewer.
std::size_t TailBytes(const std::string& text, std::size_t count) {
  std::size_t position = text.size();
  while (count > 0 && position > 0) {
    --position;
    // Continuation bytes belong to the character that starts before them.
    if (!IsUtf8Continuation(text[position])) --count;
  }
  return text.size() - position;
}

}  // namespace

std::string AnswerFilePath(const std::string& KuldendoXmlFajlElerese) {
  std::size_t separator = KuldendoXmlFajlElerese.rfind('/');
  std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
  std::string folder = KuldendoXmlFajlElerese.substr(0, nameStart);
  std::string name = KuldendoXmlFajlElerese.substr(nameStart);
  name.erase(name.size() - TailBytes(name, 4));
  return folder + name + "_NAV_valasz.xml";
}

void StoreAnswer(const std::string& VisszaKaptottUTF8String, const JobState& job,
                 ExchangeState& exchange, Log& log) {
  exchange.XMLDocument_NAV = XmlDocument::parseUtf8(VisszaKaptottUTF8String);
  log.add("Visszakapott xml metése \"" + job.VisszakapottXmlFajlElerese + "\" néven. ");
  // The file holds UTF-8 now, so its declaration must say so even when the
  // service declared something else.
  exchange.XMLDocument_NAV.setDeclaredEncoding("UTF-8");
  exchange.XMLDocument_NAV.saveFile(job.VisszakapottXmlFajlElerese);
}
