#pragma once

#include <string>

#include "core/JobState.h"
#include "core/Log.h"
#include "nav/ExchangeState.h"
#include "nav/RequestReadAhead.h"

// Finds the request file the host named: logs the operation, resolves the
// path to its long form and, when it names an existing file, logs it and
// derives the answer file name. Leaves exchange.KuldendoElerheto false when
// the file is not there; the caller reports that.
void FindRequestFile(const std::string& VegrehajtandoFEaldat, const std::string& XmlFileNeve,
                     JobState& job, ExchangeState& exchange, Log& log);

// Loads the request file into exchange.XMLDocument_NAV and reads its API
// version into exchange.NAV_API_Verzio. Takes the document and its index
// hashes from `readAhead` when that read the same file, unchanged since.
// Throws std::runtime_error with the failure text when the file cannot be
// parsed or has no readable version.
void LoadRequest(const JobState& job, ExchangeState& exchange, Log& log,
                 RequestReadAhead* readAhead = nullptr);

// The request's API version element, "requestVersion" or else
// "common:requestVersion" (the name found goes to `foundName`), or null.
xmlNode* FindRequestVersion(xmlNode* root, std::string& foundName);
