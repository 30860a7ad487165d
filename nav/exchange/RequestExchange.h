#pragma once

#include <string>

#include "nav/service/ExchangeState.h"

struct ExchangeContext;

// Posts the request file the job names (prepared and signed already) to the
// operation's endpoint, stores the answer beside it and interprets it. An
// exchange that ends without an answer of the service leaves its code
// (nav/service/ExchangeEnding.h) in the job's error code, with the log line
// that says what the host should do.
void PostRequest(ExchangeContext& context, ExchangeState& exchange,
                 const std::string& VegrehajtandoFEaldat);
