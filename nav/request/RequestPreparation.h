#pragma once

#include <optional>
#include <string>

#include "core/CodePage.h"
#include "core/JobState.h"
#include "core/Log.h"
#include "nav/request/RequestChecks.h"
#include "nav/service/ExchangeState.h"

class RequestReadAhead;

// Finds the request file the host named: logs the operation, resolves the
// path to its long form and, when it names an existing file, logs it and
// derives the answer file name. Leaves exchange.KuldendoElerheto false when
// the file is not there; the caller reports that. XmlFileNeve is the path
// as the host gave it, text in `codePage`: the file system gets its bytes
// (job.requestPath, job.answerPath), the log its text.
void FindRequestFile(const std::string& VegrehajtandoFEaldat, const std::string& XmlFileNeve,
                     JobState& job, ExchangeState& exchange, Log& log,
                     const CodePage& codePage = CodePage("UTF-8"));

// Takes the exclusive lock on the request file (job.requestPath) for the
// rest of the exchange, into exchange.requestLock: the lock the read-ahead
// took on the same file when there is one, else a new one. False when
// another run holds the file: the log says so and the error code is
// REQUEST_IN_USE; this run must then read, send and write nothing.
bool LockRequestFile(JobState& job, ExchangeState& exchange, Log& log, RequestReadAhead* readAhead);

// The request as the exchange loads and signs it: the parsed document, the
// index hashes of its operations and the findings of the checks, when
// something read it ahead.
struct PreparedRequest {
  XmlDocument document;
  IndexHashMemo indexHashes;
  std::optional<std::vector<RequestFinding>> findings;
};

// Loads the request file (job.requestPath) into exchange.XMLDocument_NAV and reads its API
// version into exchange.NAV_API_Verzio. Takes the document and its index
// hashes from `prepared` when given (the request read ahead, from the same
// file, unchanged since). Throws std::runtime_error with the failure text
// when the file cannot be parsed or has no readable version.
void LoadRequest(const JobState& job, ExchangeState& exchange, Log& log,
                 std::optional<PreparedRequest> prepared = std::nullopt);

// The request's API version element, "requestVersion" or else
// "common:requestVersion" (the name found goes to `foundName`), or null.
xmlNode* FindRequestVersion(xmlNode* root, std::string& foundName);
