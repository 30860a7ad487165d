#pragma once

#include <string>

#include "core/JobState.h"
#include "core/Log.h"
#include "nav/service/AnswerFilePath.h"
#include "nav/service/ExchangeState.h"

// Parses the answer text as the UTF-8 it is, whatever encoding its XML
// declaration names, into exchange.XMLDocument_NAV, logs the answer file's
// name and writes the document there atomically. Throws when the text is not
// well-formed (nothing is logged or written then) or the file cannot be
// written.
void StoreAnswer(const std::string& VisszaKaptottUTF8String, const JobState& job,
                 ExchangeState& exchange, Log& log);
