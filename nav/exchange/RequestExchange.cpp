#include "nav/exchange/RequestExchange.h"

#include <string>

#include "core/AtomicFile.h"
#include "core/JobState.h"
#include "core/Log.h"
#include "core/TextHelpers.h"
#include "nav/answer/AnswerFile.h"
#include "nav/answer/AnswerInterpretation.h"
#include "nav/exchange/ExchangeContext.h"
#include "nav/service/Endpoints.h"
#include "nav/service/ExchangeEnding.h"
#include "nav/transport/HttpsTransport.h"

// Posts the prepared request and stores and interprets what comes back; a
// transfer that ends without an answer of the service leaves its code in the
// report's last value. The transport holds the request file open only inside
// this step: it is closed when the step ends, whether normally or by a
// failure.
void PostRequest(ExchangeContext& context, ExchangeState& exchange,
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
  PendingFile answerBody(job.answerPath);
  StreamedAnswer streamed;
  TransferResult transfer = IdHTTP_NAV.Transfer(exchange.KuldoURL, answerBody.fd(), log, &streamed);
  IdHTTP_NAV.Close();

  bool errorStatus = transfer.status < 200 || transfer.status > 299;
  if (transfer.delivery == Delivery::Answered &&
      StoreAnswer(answerBody, {transfer.contentType, errorStatus}, job, exchange, log, &streamed)) {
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
