// The answer's text, stored beside the request and interpreted.
#include <stdexcept>

#include "FuzzCheck.h"
#include "core/JobState.h"
#include "core/Log.h"
#include "nav/answer/AnswerFile.h"
#include "nav/answer/AnswerInterpretation.h"
#include "nav/service/ExchangeState.h"

// Stores the fuzzed text as the answer for a job with a fixed invoice number and exchange key,
// then interprets it; a runtime_error from either step counts as an allowed rejection.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(fuzz::Bytes(data, size));
  JobState job;
  job.NAVExeParameter4 = "SZ-2026-0042";
  job.NAVOnlineXMLcserekulcs = "a6c541OYMO0POHYS";
  // Both path fields name one scratch file, the one reloaded below.
  job.VisszakapottXmlFajlElerese = job.answerPath = fuzz::ScratchFolder() + "/keres_NAV_valasz.xml";
  ExchangeState exchange;
  Log log;
  try {
    StoreAnswer(text, job, exchange, log);
  } catch (const std::runtime_error&) {
    return 0;
  }
  // What was stored is XML that reads again.
  XmlDocument::loadFile(job.VisszakapottXmlFajlElerese);
  try {
    InterpretAnswer(job, exchange, log);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
