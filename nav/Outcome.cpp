/*
 * Ends an exchange for the host: a non-OK answer code is highlighted in the window, and a failure
 * is recorded in the job as an ERROR outcome. ReportOutcome reads the job fields that those steps
 * and the answer handling fill. It normalises them, fills placeholders, logs and passes the report
 * to context.host, and arms the window's close timer. It saves the log file last, so the saved
 * file also holds the report line.
 */
#include "nav/Outcome.h"

#include "core/JobState.h"
#include "core/Log.h"
#include "core/ReportSender.h"
#include "core/TextHelpers.h"
#include "nav/ExchangeContext.h"
#include "nav/ExchangeWindow.h"

namespace {

constexpr const char* kLogFileName = "Orvento.log";

void FillDefault(std::string& value, const char* fallback) {
  if (value.empty()) value = fallback;
}

}  // namespace

// Trims, then turns each remaining space into '_': "  a b " becomes "a_b", so a value stays one
// word in the space-joined report line.
std::string NormaliseReportValue(const std::string& value) {
  return StringCsere(Trim(value), " ", "_");
}

void CheckFunctionCode(ExchangeContext& context, const std::string& VegrehajtandoFEaldat) {
  const JobState& job = context.job;
  // The comparison ignores case, so "OK" and "ok" both pass; any other code, the empty one
  // included, is shown highlighted.
  if (AsciiLower(job.ValaszFunkcioKodjaStr) == "ok") return;
  context.window.showErrorHighlight("Fájl: \"" + job.KuldendoXmlFajlElerese +
                                        "\", NAV üzenet típusa: \"" + VegrehajtandoFEaldat + "\" ",
                                    "Eredmény: \"" + job.ValaszFunkcioKodjaStr +
                                        "\", NAV üzenet: \"" + job.ValaszUzenetStr + "\" ");
}

void HandleExchangeFailure(ExchangeContext& context, const std::string& message) {
  JobState& job = context.job;
  job.KuldesSikeresVolt = false;
  context.window.setHourGlassCursor(false);
  context.log.add("Az xml beküldő prg hibára futott.");
  context.log.add("Hiba: \"" + message + "\" ");
  job.ValaszFunkcioKodjaStr = "ERROR";
  // The message is logged as given but stored with '_' for spaces: "Invalid data" is stored as
  // "...futott: Invalid_data".
  job.ValaszErrorCodeStr = "Az xml beküldő prg hibára futott: " + StringCsere(message, " ", "_");
}

void ReportOutcome(ExchangeContext& context) {
  JobState& job = context.job;
  for (std::string* value :
       {&job.NAVExeParameter1, &job.ValaszFunkcioKodjaStr, &job.NAVExeParameter2,
        &job.ValaszUzenetStr, &job.VisszakapottAzonosito2, &job.VisszakuldendoErtek2,
        &job.ValaszErrorCodeStr}) {
    *value = NormaliseReportValue(*value);
  }
  // Only these five get a placeholder; VisszakuldendoErtek2 and ValaszErrorCodeStr may be reported
  // empty.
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
