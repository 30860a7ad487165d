#pragma once

#include <optional>
#include <string>

#include "core/JobState.h"
#include "core/Log.h"
#include "nav/request/RequestPreparation.h"
#include "nav/service/ExchangeState.h"

// Whether the operation is the program's own "checkRequest" (letter case
// ignored, as for the service's operations).
bool IsCheckRequest(const std::string& VegrehajtandoFEaldat);

// checkRequest: the checks that run before every send, on the request file
// that was found, without sending anything: no network, the file left as it
// is, no answer file. Takes the findings computed ahead with the request when
// given. Sets the outcome: "OK", "VALID" and the invoice identifier when
// nothing was found; otherwise "ERROR", the number of findings, the invoice
// identifier, the first finding's kind and text. Throws std::runtime_error
// when the request cannot be loaded or checked.
void CheckRequestOperation(JobState& job, ExchangeState& exchange, Log& log,
                           std::optional<PreparedRequest> prepared);
