/*
 * Runs the checks that precede every send on the loaded request, without sending it, and turns the
 * findings into the outcome values.
 */
#include "nav/operations/CheckRequestOperation.h"

#include <chrono>
#include <vector>

#include "nav/request/RequestChecks.h"
#include "nav/service/Endpoints.h"

bool IsCheckRequest(const std::string& VegrehajtandoFEaldat) {
  return OperationKey(VegrehajtandoFEaldat) == "checkrequest";
}

void CheckRequestOperation(JobState& job, ExchangeState& exchange, Log& log,
                           std::optional<PreparedRequest> prepared) {
  std::optional<std::vector<RequestFinding>> findings;
  // The findings are taken out before the prepared request is moved into LoadRequest, where they
  // could no longer be reached through it.
  if (prepared) findings = std::move(prepared->findings);
  LoadRequest(job, exchange, log, std::move(prepared));
  if (!findings) {
    findings = RunRequestChecks(exchange.XMLDocument_NAV, CheckKeysOf(job),
                                std::chrono::system_clock::now());
  }
  exchange.XMLDocument_NAV.close();
  LogFindings(*findings, log);

  job.VisszakapottAzonosito2 = job.NAVExeParameter4;
  if (findings->empty()) {
    job.ValaszFunkcioKodjaStr = "OK";
    job.ValaszUzenetStr = "VALID";
    return;
  }
  const RequestFinding& first = findings->front();
  job.ValaszFunkcioKodjaStr = "ERROR";
  // Three findings give the message "3"; only the first one's kind and text are reported.
  job.ValaszUzenetStr = std::to_string(findings->size());
  job.VisszakuldendoErtek2 = KindName(first.kind);
  job.ValaszErrorCodeStr = first.text;
}
