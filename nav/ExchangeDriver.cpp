#include "nav/ExchangeDriver.h"

#include <exception>

#include "app/JobState.h"
#include "app/Log.h"
#include "app/TextHelpers.h"
#include "nav/ApiVersion.h"
#include "nav/Endpoints.h"
#include "nav/ExchangeContext.h"
#include "nav/ExchangeState.h"
#include "nav/ExchangeWindow.h"
#include "nav/Outcome.h"

namespace {

void ClearExchangeOutcome(JobState& job) {
  job.KuldendoXmlFajlElerese.clear();
  job.VisszakapottXmlFajlElerese.clear();
  job.ValaszUzenetStr.clear();
  job.VisszakapottAzonosito2.clear();
  job.VisszakuldendoErtek2.clear();
}

// Steps 3 to 9: from the hour-glass to the stored and interpreted answer.
void RunExchange(ExchangeContext& context, ExchangeState& exchange,
                 const std::string& VegrehajtandoFEaldat, const std::string& /*XmlFileNeve*/) {
  JobState& job = context.job;
  context.window.setHourGlassCursor(true);

  exchange.names = NodeNames::forVersion(exchange.NAV_API_Verzio);
  exchange.KuldoURL = ChooseEndpoint(VegrehajtandoFEaldat, exchange.NAV_API_Verzio,
                                     job.AdatBazisNevIniben, context.log);
  context.log.add("URL: " + exchange.KuldoURL + " ");

  context.window.setHourGlassCursor(false);
}

}  // namespace

void NAVxmlKuldesFogadas(ExchangeContext& context, const std::string& /*StartParamRequestID*/,
                         const std::string& VegrehajtandoFEaldat,
                         const std::string& XmlFileNeve) {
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
