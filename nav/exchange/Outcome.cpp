#include "nav/exchange/Outcome.h"

#include "core/JobState.h"
#include "core/Log.h"
#include "core/ReportSender.h"
#include "core/TextHelpers.h"
#include "nav/exchange/ExchangeContext.h"
#include "nav/exchange/ExchangeWindow.h"

namespace {

constexpr const char* kLogFileName = "Orvento.log";

void FillDefault(std::string& value, const char* fallback) {
  if (value.empty()) value = fallback;
}

// The error highlight with the values as they are now, before the report
// normalises them; the report's last value is named when it says something.
void ShowErrorHighlight(ExchangeContext& context, const std::string& VegrehajtandoFEaldat,
                        bool beep) {
  const JobState& job = context.job;
  std::string result =
      "Eredmény: \"" + job.ValaszFunkcioKodjaStr + "\", NAV üzenet: \"" + job.ValaszUzenetStr;
  if (!job.ValaszErrorCodeStr.empty()) result += "\", hiba: \"" + job.ValaszErrorCodeStr;
  context.window.showErrorHighlight("Fájl: \"" + job.KuldendoXmlFajlElerese +
                                        "\", NAV üzenet típusa: \"" + VegrehajtandoFEaldat + "\" ",
                                    result + "\" ", beep);
}

}  // namespace

std::string NormaliseReportValue(const std::string& value) {
  return StringCsere(Trim(value), " ", "_");
}

void CheckFunctionCode(ExchangeContext& context, const std::string& VegrehajtandoFEaldat) {
  if (AsciiLower(context.job.ValaszFunkcioKodjaStr) == "ok") return;
  ShowErrorHighlight(context, VegrehajtandoFEaldat, true);
}

void HandleExchangeFailure(ExchangeContext& context, const std::string& VegrehajtandoFEaldat,
                           const std::string& message) {
  JobState& job = context.job;
  job.KuldesSikeresVolt = false;
  context.window.setHourGlassCursor(false);
  context.log.add("Az xml beküldő prg hibára futott.");
  context.log.add("Hiba: \"" + message + "\" ");
  job.ValaszFunkcioKodjaStr = "ERROR";
  job.ValaszErrorCodeStr = "Az xml beküldő prg hibára futott: " + StringCsere(message, " ", "_");
  // A failure must not look like a success on screen; the beep stays with
  // the answers of the service.
  ShowErrorHighlight(context, VegrehajtandoFEaldat, false);
}

void ReportOutcome(ExchangeContext& context) {
  JobState& job = context.job;
  for (std::string* value :
       {&job.NAVExeParameter1, &job.ValaszFunkcioKodjaStr, &job.NAVExeParameter2,
        &job.ValaszUzenetStr, &job.VisszakapottAzonosito2, &job.VisszakuldendoErtek2,
        &job.ValaszErrorCodeStr}) {
    *value = NormaliseReportValue(*value);
  }
  FillDefault(job.NAVExeParameter1, "1_parameter_hiba");
  FillDefault(job.ValaszFunkcioKodjaStr, "2_parameter_hiba");
  FillDefault(job.NAVExeParameter2, "3_parameter_hiba");
  FillDefault(job.ValaszUzenetStr, "4_parameter_hiba");
  FillDefault(job.VisszakapottAzonosito2, "5_parameter_hiba");

  Report report{job.NAVExeParameter1,  job.ValaszFunkcioKodjaStr,  job.NAVExeParameter2,
                job.ValaszUzenetStr,   job.VisszakapottAzonosito2, job.VisszakuldendoErtek2,
                job.ValaszErrorCodeStr};
  context.log.add("Tobrinnak DDE Uzenet: " + report.KommPrgParam + " " + report.KommVegrehajtva +
                  " " + report.VisszakapottAzonosito1 + " " + report.VisszakapottErtek1 + " " +
                  report.VisszakapottAzonosito2 + " " + report.VisszakapottErtek2 + " " +
                  report.VisszakapottHibauzenet);
  context.host.TobrinnakDDEUzenet(report, context.log);
  context.window.armCloseTimer();
  WriteLogFile(context.log.lines(), context.programFolder + kLogFileName, context.codePage.name());
}
