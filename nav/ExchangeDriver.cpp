/*
 * Runs one job's exchange with the service. NAVxmlKuldesFogadas clears the previous outcome, picks
 * the operation from its parameter, and ends with ReportOutcome unless a transaction search
 * returns false. RunExchange finds and locks the request file, takes any read-ahead preparation,
 * then runs the check operation or loads, checks, signs and posts the request under the hour-glass
 * cursor. A std::exception on the way goes to HandleExchangeFailure.
 */
#include "nav/ExchangeDriver.h"

#include <exception>
#include <optional>
#include <string>

#include "core/JobState.h"
#include "core/Log.h"
#include "core/TextHelpers.h"
#include "nav/exchange/ExchangeContext.h"
#include "nav/exchange/ExchangeWindow.h"
#include "nav/exchange/Outcome.h"
#include "nav/exchange/RequestExchange.h"
#include "nav/operations/CheckRequestOperation.h"
#include "nav/operations/FindTransaction.h"
#include "nav/request/RequestChecks.h"
#include "nav/request/RequestPreparation.h"
#include "nav/request/RequestReadAhead.h"
#include "nav/request/RequestSignature.h"
#include "nav/service/ApiVersion.h"
#include "nav/service/Endpoints.h"
#include "nav/service/ExchangeEnding.h"
#include "nav/service/ExchangeState.h"

namespace {

// Empties the paths and returned values so a run that stops early reports none of the previous
// job's; the success flag and error code are left for the paths below to set.
void ClearExchangeOutcome(JobState& job) {
  job.KuldendoXmlFajlElerese.clear();
  job.VisszakapottXmlFajlElerese.clear();
  job.requestPath.clear();
  job.answerPath.clear();
  job.ValaszUzenetStr.clear();
  job.VisszakapottAzonosito2.clear();
  job.VisszakuldendoErtek2.clear();
}

// From the hour-glass to the stored and interpreted answer.
void RunExchange(ExchangeContext& context, const std::string& VegrehajtandoFEaldat,
                 const std::string& XmlFileNeve) {
  ExchangeState exchange;
  JobState& job = context.job;
  Log& log = context.log;
  context.window.setHourGlassCursor(true);

  FindRequestFile(VegrehajtandoFEaldat, XmlFileNeve, job, exchange, log, context.codePage);
  if (!exchange.KuldendoElerheto) {
    job.KuldesSikeresVolt = false;
    // The message quotes the path FindRequestFile left in the job.
    log.add("Nem elérhető a \"" + job.KuldendoXmlFajlElerese + "\" nevű fájl. ");
    job.ValaszErrorCodeStr = ExchangeEnding::kRequestFileNotFound;
  } else if (!LockRequestFile(job, exchange, log, context.readAhead)) {
    job.KuldesSikeresVolt = false;
  } else {
    std::optional<PreparedRequest> prepared;
    // The read-ahead is asked for the request by its path; without a read-ahead, prepared stays
    // empty.
    if (context.readAhead != nullptr) prepared = context.readAhead->take(job.requestPath);
    if (IsCheckRequest(VegrehajtandoFEaldat)) {
      CheckRequestOperation(job, exchange, log, std::move(prepared));
      // The check operation leaves here, so the cursor is reset before returning.
      context.window.setHourGlassCursor(false);
      return;
    }
    // The findings are moved out before prepared is handed to LoadRequest, which consumes it.
    auto checked = prepared ? std::move(prepared->findings) : std::nullopt;
    LoadRequest(job, exchange, log, std::move(prepared));
    // Node names and signing depend on the API version, which is known only after LoadRequest.
    exchange.names = NodeNames::forVersion(exchange.NAV_API_Verzio);
    // Versions above 1.1 are signed; a request that already carries a signature is refused rather
    // than signed twice.
    bool signs = VersionAbove(exchange.NAV_API_Verzio, "1.1");
    if (signs && RequestAlreadySigned(exchange)) {
      log.add(
          "A kérés már alá van írva (egy korábbi futás írta alá), nem küldhető el újra. "
          "Új kéréssel (új requestId-vel) kell újraküldeni. ");
      job.ValaszErrorCodeStr = ExchangeEnding::kRequestAlreadySigned;
    } else {
      if (signs) {
        // The signature text is checked before it is hashed; the checks only
        // log, the service's answer stays the verdict.
        LogRequestChecks(exchange.XMLDocument_NAV, CheckKeysOf(job), std::move(checked), log);
        CompleteRequest(VegrehajtandoFEaldat, job, exchange, log);
      }
      // Only the file on disk is sent; the in-memory request is let go.
      exchange.XMLDocument_NAV.close();
      PostRequest(context, exchange, VegrehajtandoFEaldat);
    }
  }

  context.window.setHourGlassCursor(false);
}

}  // namespace

void NAVxmlKuldesFogadas(ExchangeContext& context, const std::string& /*StartParamRequestID*/,
                         const std::string& VegrehajtandoFEaldat, const std::string& XmlFileNeve) {
  JobState& job = context.job;
  try {
    ClearExchangeOutcome(job);
    // A parameter of only blanks counts as none.
    if (Trim(VegrehajtandoFEaldat).empty()) {
      job.KuldesSikeresVolt = false;
      context.log.add("A program nem kapott paramétert. Nem hajtott végre műveletet. ");
      job.ValaszErrorCodeStr = ExchangeEnding::kNoOperation;
    } else if (OperationKey(VegrehajtandoFEaldat) == "findtransaction") {
      context.window.setHourGlassCursor(true);
      bool searched = FindTransaction(context, XmlFileNeve);
      context.window.setHourGlassCursor(false);
      // Closed while it waited for the service: nobody to show or report to.
      if (!searched) return;
    } else {
      RunExchange(context, VegrehajtandoFEaldat, XmlFileNeve);
    }
    // Runs after the search and after the exchange, but not after a search that returned false.
    CheckFunctionCode(context, VegrehajtandoFEaldat);
  } catch (const std::exception& failure) {
    HandleExchangeFailure(context, VegrehajtandoFEaldat, failure.what());
  }
  ReportOutcome(context);
}
