#include "nav/service/AnswerFilePath.h"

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
