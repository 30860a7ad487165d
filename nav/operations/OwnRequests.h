#pragma once

#include <chrono>
#include <string>

#include "nav/operations/Submission.h"

// The queries the program writes and signs itself, as version 3.0 requests
// in the layout of the service's own samples: the api namespace the default,
// the common one "common:". They carry the submission's user and software.
struct OwnRequestHeader {
  std::string requestId;
  std::string timestamp;  // yyyy-MM-ddTHH:mm:ss.SSSZ, UTC
};

// A fresh header for a query written at `now`: a request id of 30
// characters at most from the service's set, unique per query.
OwnRequestHeader NewRequestHeader(std::chrono::system_clock::time_point now);

// The finished signature of a request that carries no operation: SHA3-512 of
// the request id, the time stamp as yyyyMMddHHmmss and the signing key,
// upper-case.
std::string OwnRequestSignature(const OwnRequestHeader& header, const std::string& signingKey);

// One page of the transactions received between `from` and `to`.
std::string TransactionListRequest(const OwnRequestHeader& header, const Submission& submission,
                                   const std::string& signingKey, int page, const std::string& from,
                                   const std::string& to);

// A transaction's status with its original request.
std::string TransactionStatusRequest(const OwnRequestHeader& header, const Submission& submission,
                                     const std::string& signingKey,
                                     const std::string& transactionId);
