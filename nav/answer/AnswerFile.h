#pragma once

#include <string>
#include <string_view>

#include "core/AtomicFile.h"
#include "core/JobState.h"
#include "core/Log.h"
#include "nav/service/AnswerFilePath.h"
#include "nav/service/ExchangeState.h"

// What came back with the answer's body.
struct AnswerBody {
  std::string contentType;
  bool errorStatus = false;  // a status outside 2xx
};

// Reads the answer's body from `body` (the pending answer file the transport
// wrote into), parses it into exchange.XMLDocument_NAV, keeping what the
// interpretation reads, logs the answer file's name and puts the file in
// place. A body the service sent as UTF-8 is stored as the very bytes it
// sent; one in another character set is stored converted to UTF-8, its
// declaration naming UTF-8. The text is parsed as the UTF-8 it is, whatever
// encoding its declaration names.
//
// Returns false, having logged and stored nothing, when a body that came
// with an error status is no answer of the service (an HTML page, or not
// XML at all). Throws, having logged and stored nothing, when a body that
// came with a 2xx status cannot be parsed; throws after the log line when
// the file cannot be put in place.
bool StoreAnswer(PendingFile& body, const AnswerBody& info, const JobState& job,
                 ExchangeState& exchange, Log& log);

// The same for an answer held as UTF-8 text (a test's, or a body decoded
// already); the file is written from the text.
void StoreAnswer(std::string_view VisszaKaptottUTF8String, const JobState& job,
                 ExchangeState& exchange, Log& log);
