#pragma once

#include "core/JobState.h"
#include "core/Log.h"
#include "nav/service/ExchangeState.h"

// Completes the signature of the loaded request and writes the request back
// over job.requestPath (atomically, so a failed write leaves the
// host's file whole). The host puts the unhashed signature text into the
// signature element named by exchange.names; it becomes
//   H(text + I1 + ... + In),  Ik = H(operation code k + data k),
// over every operation of the request in document order, H being
// SHA3_512_kodolas. The operations are the invoices (invoiceOperation,
// invoiceData), for a technical annulment the annulments
// (annulmentOperation, invoiceAnnulment); the list and digest queries have
// none, so their signature is H(text). A request without a signature element
// in any form is left as it is, with a log line. Throws std::runtime_error with the
// failure text when an element cannot be read or the file cannot be written.
void CompleteRequest(const std::string& VegrehajtandoFEaldat, const JobState& job,
                     ExchangeState& exchange, Log& log);

// Computes the index hashes that CompleteRequest will need for `request`,
// without logging, into `memo`; CompleteRequest takes them from there when
// given the same document (exchange.indexHashes).
void ComputeIndexHashes(const std::string& VegrehajtandoFEaldat, const std::string& NAV_API_Verzio,
                        const XmlDocument& request, IndexHashMemo& memo);

// Whether the loaded request's signature element already holds a finished
// signature (exactly 128 hexadecimal digits, either case): an earlier run
// signed it, and a request id sent once cannot be sent again.
bool RequestAlreadySigned(const ExchangeState& exchange);
