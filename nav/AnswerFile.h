#pragma once

#include <string>

#include "core/JobState.h"
#include "core/Log.h"
#include "nav/ExchangeState.h"

// The answer file beside the request: the request's folder (with its
// separator), its file name without the last four characters, whatever they
// are, and "_NAV_valasz.xml". A file name of four characters or fewer
// contributes nothing.
std::string AnswerFilePath(const std::string& KuldendoXmlFajlElerese);

// Parses the answer text as the UTF-8 it is, whatever encoding its XML
// declaration names, into exchange.XMLDocument_NAV, logs the answer file's
// name and writes the document there atomically. Throws when the text is not
// well-formed (nothing is logged or written then) or the file cannot be
// written.
void StoreAnswer(const std::string& VisszaKaptottUTF8String, const JobState& job,
                 ExchangeState& exchange, Log& log);
