#include "nav/ExchangeDriver.h"

#include <exception>

#include "core/JobState.h"
#include "core/Log.h"
#include "core/TextHelpers.h"
#include "nav/ExchangeContext.h"
#include "nav/ExchangeWindow.h"
#include "nav/Outcome.h"
#include "nav/answer/AnswerFile.h"
#include "nav/answer/AnswerInterpretation.h"
#include "nav/request/RequestPreparation.h"
#include "nav/request/RequestReadAhead.h"
#include "nav/request/RequestSignature.h"
#include "nav/service/ApiVersion.h"
#include "nav/service/Endpoints.h"
#include "nav/service/ExchangeState.h"
#include "nav/transport/HttpsTransport.h"

namespace {

void ClearExchangeOutcome(JobState& job) {
  job.KuldendoXmlFajlElerese.clear();
  job.VisszakapottXmlFajlElerese.clear();
  job.requestPath.clear();
  job.answerPath.clear();
  job.ValaszUzenetStr.clear();
  job.VisszakapottAzonosito2.clear();
  job.VisszakuldendoErtek2.clear();
}

// From the hour-glass to the stored and interpreted answer. The transport
// holds the request file open only inside this step: it is closed when the
// step ends, whether normally or by a failure.
void RunExchange(ExchangeContext& context, ExchangeState& exchange,
                 const std::string& VegrehajtandoFEaldat, const std::string& XmlFileNeve) {
  JobState& job = context.job;
  Log& log = context.log;
  context.window.setHourGlassCursor(true);

  FindRequestFile(VegrehajtandoFEaldat, XmlFileNeve, job, exchange, log, context.codePage);
  if (!exchange.KuldendoElerheto) {
    job.KuldesSikeresVolt = false;
    log.add("Nem elérhető a \"" + job.KuldendoXmlFajlElerese + "\" nevű fájl. ");
  } else if (!LockRequestFile(job, exchange, log, context.readAhead)) {
    job.KuldesSikeresVolt = false;
  } else {
    std::optional<PreparedRequest> prepared;
    if (context.readAhead != nullptr) prepared = context.readAhead->take(job.requestPath);
    LoadRequest(job, exchange, log, std::move(prepared));
    exchange.names = NodeNames::forVersion(exchange.NAV_API_Verzio);
    if (VersionAbove(exchange.NAV_API_Verzio, "1.1")) {
      CompleteRequest(VegrehajtandoFEaldat, job, exchange, log);
    }

    // Only the file on disk is sent; the in-memory request is let go.
    exchange.XMLDocument_NAV.close();
    HttpsTransport IdHTTP_NAV(context.transport);
    IdHTTP_NAV.SetUp(job);
    exchange.KuldoURL =
        ChooseEndpoint(VegrehajtandoFEaldat, exchange.NAV_API_Verzio, job.AdatBazisNevIniben, log);
    log.add("URL: " + exchange.KuldoURL + " ");
    std::string VisszaKaptottUTF8String = IdHTTP_NAV.Transfer(exchange.KuldoURL, log);
    if (!Trim(VisszaKaptottUTF8String).empty()) {
      StoreAnswer(VisszaKaptottUTF8String, job, exchange, log);
      InterpretAnswer(job, exchange, log);
    }
  }

  context.window.setHourGlassCursor(false);
}

}  // namespace

void NAVxmlKuldesFogadas(ExchangeContext& context, const std::string& /*StartParamRequestID*/,
                         const std::string& VegrehajtandoFEaldat, const std::string& XmlFileNeve) {
  JobState& job = context.job;
  try {
    ExchangeState exchange;
    ClearExchangeOutcome(job);
    if (Trim(VegrehajtandoFEaldat).empty()) {
      job.KuldesSikeresVolt = false;
      context.log.add("A program nem kapott paramétert. Nem hajtott végre műveletet. ");
    } else {
      RunExchange(context, exchange, VegrehajtandoFEaldat, XmlFileNeve);
    }
    CheckFunctionCode(context, VegrehajtandoFEaldat);
  } catch (const std::exception& failure) {
    HandleExchangeFailure(context, failure.what());
  }
  ReportOutcome(context);
}
