#pragma once

#include <string>

struct ExchangeContext;

// The function-code check at the end of the exchange: anything but "ok"
// (letter case ignored, nothing trimmed) shows the error highlight, its
// second line naming the report's last value when that is not empty.
void CheckFunctionCode(ExchangeContext& context, const std::string& VegrehajtandoFEaldat);

// The general failure path: a failure raised anywhere in the exchange
// becomes the outcome "ERROR" with the failure text, shown in the error
// highlight (without the beep).
void HandleExchangeFailure(ExchangeContext& context, const std::string& VegrehajtandoFEaldat,
                           const std::string& message);

// The report: normalises the seven values in the job state, fills the
// defaults, logs and hands them over to the host (the job keeps only the
// first), arms the close timer and writes the log file, in that order.
void ReportOutcome(ExchangeContext& context);

