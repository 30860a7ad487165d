#include "nav/answer/AnswerFile.h"

void StoreAnswer(const std::string& VisszaKaptottUTF8String, const JobState& job,
                 ExchangeState& exchange, Log& log) {
  exchange.XMLDocument_NAV = XmlDocument::parseUtf8(VisszaKaptottUTF8String);
  log.add("Visszakapott xml metése \"" + job.VisszakapottXmlFajlElerese + "\" néven. ");
  // The file holds UTF-8 now, so its declaration must say so even when the
  // service declared something else.
  exchange.XMLDocument_NAV.setDeclaredEncoding("UTF-8");
  exchange.XMLDocument_NAV.saveFile(job.answerPath);
}
