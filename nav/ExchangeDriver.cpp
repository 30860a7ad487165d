#include "nav/ExchangeDriver.h"

#include <exception>
#include <optional>
#include <string>

#include "core/AtomicFile.h"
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
#include "nav/service/ExchangeEnding.h"
#include "nav/service/ExchangeState.h"
#include "nav/transport/HttpsTransport.h"

namespace {

void ClearExchangeOutcome(JobState& job) {
  job.KuldendoXmlFajlElerese.clear();
  job.VisszakapottXmlFajlElerese.clear();
  job.ValaszUzenetStr.clear();
  job.VisszakapottAzonosito2.clear();
  job.VisszakuldendoErtek2.clear();
}

// Posts the prepared request and stores and interprets what comes back; a
// transfer that ends without an answer of the service leaves its code in the
// report's last value. The transport holds the request file open only inside
// this step: it is closed when the step ends, whether normally or by a
// failure.
void Transfer(ExchangeContext& context, ExchangeState& exchange,
              const std::string& VegrehajtandoFEaldat) {
  JobState& job = context.job;
  Log& log = context.log;
  HttpsTransport IdHTTP_NAV(context.transport);
  IdHTTP_NAV.SetUp(job);
  exchange.KuldoURL =
      ChooseEndpoint(VegrehajtandoFEaldat, exchange.NAV_API_Verzio, job.AdatBazisNevIniben, log);
  log.add("URL: " + exchange.KuldoURL + " ");
  // The body goes straight to disk, beside the request, and takes the
  // answer file's place only once it is known to be an answer.
  PendingFile answerBody(job.VisszakapottXmlFajlElerese);
  TransferResult transfer = IdHTTP_NAV.Transfer(exchange.KuldoURL, answerBody.fd(), log);
  IdHTTP_NAV.Close();

  bool errorStatus = transfer.status < 200 || transfer.status > 299;
  if (transfer.delivery == Delivery::Answered &&
      StoreAnswer(answerBody, {transfer.contentType, errorStatus}, job, exchange, log)) {
    if (!InterpretAnswer(job, exchange, log)) {
      job.ValaszErrorCodeStr = ExchangeEnding::kUnrecognisedAnswer;
    } else if (errorStatus && AsciiLower(job.ValaszFunkcioKodjaStr) == "ok") {
      // The body says success, the status does not: the service did not
      // answer with it, so it is not taken for a success.
      job.ValaszFunkcioKodjaStr = "ERROR";
      job.ValaszErrorCodeStr = "HTTP_" + std::to_string(transfer.status);
    }
  } else if (exchange.KuldoURL.empty()) {
    job.ValaszErrorCodeStr = ExchangeEnding::kUnknownOperation;
  } else if (transfer.delivery == Delivery::NotSent) {
    log.add(ExchangeEnding::kRequestNotSentLine);
    job.ValaszErrorCodeStr = ExchangeEnding::kRequestNotSent;
  } else {
    log.add(ExchangeEnding::kOutcomeUnknownLine);
    job.ValaszErrorCodeStr = ExchangeEnding::kOutcomeUnknown;
  }
}

// From the hour-glass to the stored and interpreted answer.
void RunExchange(ExchangeContext& context, ExchangeState& exchange,
                 const std::string& VegrehajtandoFEaldat, const std::string& XmlFileNeve) {
  JobState& job = context.job;
  Log& log = context.log;
  context.window.setHourGlassCursor(true);

  FindRequestFile(VegrehajtandoFEaldat, XmlFileNeve, job, exchange, log);
  if (!exchange.KuldendoElerheto) {
    job.KuldesSikeresVolt = false;
    log.add("Nem elérhető a \"" + job.KuldendoXmlFajlElerese + "\" nevű fájl. ");
    job.ValaszErrorCodeStr = ExchangeEnding::kRequestFileNotFound;
  } else {
    std::optional<PreparedRequest> prepared;
    if (context.readAhead != nullptr) prepared = context.readAhead->take(job.KuldendoXmlFajlElerese);
    LoadRequest(job, exchange, log, std::move(prepared));
    exchange.names = NodeNames::forVersion(exchange.NAV_API_Verzio);
    bool signs = VersionAbove(exchange.NAV_API_Verzio, "1.1");
    if (signs && RequestAlreadySigned(exchange)) {
      log.add(
          "A kérés már alá van írva (egy korábbi futás írta alá), nem küldhető el újra. "
          "Új kéréssel (új requestId-vel) kell újraküldeni. ");
      job.ValaszErrorCodeStr = ExchangeEnding::kRequestAlreadySigned;
    } else {
      if (signs) CompleteRequest(VegrehajtandoFEaldat, job, exchange, log);
      // Only the file on disk is sent; the in-memory request is let go.
      exchange.XMLDocument_NAV.close();
      Transfer(context, exchange, VegrehajtandoFEaldat);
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
      job.ValaszErrorCodeStr = ExchangeEnding::kNoOperation;
    } else {
      RunExchange(context, exchange, VegrehajtandoFEaldat, XmlFileNeve);
    }
    CheckFunctionCode(context, VegrehajtandoFEaldat);
  } catch (const std::exception& failure) {
    HandleExchangeFailure(context, VegrehajtandoFEaldat, failure.what());
  }
  ReportOutcome(context);
}
