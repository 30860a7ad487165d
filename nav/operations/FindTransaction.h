#pragma once

#include <string>

struct ExchangeContext;

// Finds the transaction of a submission whose answer was lost, by the
// service's own recipe: waits until five minutes (and ten seconds) have
// passed since the submission's time, lists the transactions from a minute
// before it until now, page by page, and asks each candidate (the
// submission's user, kind and number of operations, newest first) for its
// status with the original request, until one holds the same operations.
//
// Leaves the outcome in the job state: the transaction id and its
// requestStatus, or NOT_RECEIVED after a complete search; after a query
// that fails, what that query's exchange left. Every query and its answer is
// stored beside the submission. Returns false when the window was closed
// while it waited: then there is nothing to report. Throws, for the general
// failure path, when the submission or the signing key cannot be had.
bool FindTransaction(ExchangeContext& context, const std::string& XmlFileNeve);
