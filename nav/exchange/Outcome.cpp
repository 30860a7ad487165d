#include "nav/exchange/Outcome.h"

#include <algorithm>
#include <string_view>

#include "core/JobState.h"
#include "core/Log.h"
#include "core/ReportSender.h"
#include "core/TextHelpers.h"
#include "nav/exchange/ExchangeContext.h"
#include "nav/exchange/ExchangeWindow.h"

namespace {

constexpr const char* kLogFileName = "Orvento.log";

// The highlight's labels show a few thousand characters at most; a value
// of megabytes goes into them cut to this, well beyond what shows, rather
// than copied whole.
constexpr std::size_t kLongestHighlightedValue = 64 * 1024;

void FillDefault(std::string& value, const char* fallback) {
  if (value.empty()) value = fallback;
}

std::string_view Highlighted(const std::string& value) {
  return std::string_view(value).substr(0, kLongestHighlightedValue);
}

// The error highlight with the values as they are now, before the report
// normalises them; the report's last value is named when it says something.
void ShowErrorHighlight(ExchangeContext& context, const std::string& VegrehajtandoFEaldat,
                        bool beep) {
  const JobState& job = context.job;
  std::string result = "Eredmény: \"";
  result.append(Highlighted(job.ValaszFunkcioKodjaStr)).append("\", NAV üzenet: \"");
  result.append(Highlighted(job.ValaszUzenetStr));
  if (!job.ValaszErrorCodeStr.empty()) {
    result.append("\", hiba: \"").append(Highlighted(job.ValaszErrorCodeStr));
  }
  std::string file = "Fájl: \"";
  file.append(Highlighted(job.KuldendoXmlFajlElerese)).append("\", NAV üzenet típusa: \"");
  file.append(Highlighted(VegrehajtandoFEaldat)).append("\" ");
  context.window.showErrorHighlight(file, result + "\" ", beep);
}

// A value as it goes into the report: trimmed, every space turned into "_".
// Changed where it lies: a value of megabytes is not copied.
void NormaliseInPlace(std::string& value) {
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t end = value.size();
  while (end > 0 && blank(value[end - 1])) --end;
  std::size_t start = 0;
  while (start < end && blank(value[start])) ++start;
  value.erase(end);
  value.erase(0, start);
  std::replace(value.begin(), value.end(), ' ', '_');
}

}  // namespace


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
    NormaliseInPlace(*value);
  }
  FillDefault(job.NAVExeParameter1, "1_parameter_hiba");
  FillDefault(job.ValaszFunkcioKodjaStr, "2_parameter_hiba");
  FillDefault(job.NAVExeParameter2, "3_parameter_hiba");
  FillDefault(job.ValaszUzenetStr, "4_parameter_hiba");
  FillDefault(job.VisszakapottAzonosito2, "5_parameter_hiba");

  // The values go over to the report, so that a message of megabytes is
  // held once; the job keeps the first, which the host's reply must name.
  Report report{job.NAVExeParameter1,
                std::move(job.ValaszFunkcioKodjaStr),
                std::move(job.NAVExeParameter2),
                std::move(job.ValaszUzenetStr),
                std::move(job.VisszakapottAzonosito2),
                std::move(job.VisszakuldendoErtek2),
                std::move(job.ValaszErrorCodeStr)};
  context.log.add({"Tobrinnak DDE Uzenet: ", report.KommPrgParam, " ", report.KommVegrehajtva, " ",
                   report.VisszakapottAzonosito1, " ", report.VisszakapottErtek1, " ",
                   report.VisszakapottAzonosito2, " ", report.VisszakapottErtek2, " ",
                   report.VisszakapottHibauzenet});
  context.host.TobrinnakDDEUzenet(std::move(report), context.log);
  context.window.armCloseTimer();
  WriteLogFile(context.log, context.programFolder + kLogFileName, context.codePage.name());
}
