#pragma once

#include "core/JobState.h"
#include "core/Log.h"
#include "nav/ExchangeState.h"

// Completes the signature of the loaded request and writes the request back
// over job.KuldendoXmlFajlElerese (atomically, so a failed write leaves the
// host's file whole). The host puts the unhashed signature text into the
// signature element named by exchange.names; it becomes
//   H(text + I1 + ... + In),  Ik = H(operation code k + invoice data k),
// over every invoice operation of the request in document order, H being
// SHA3_512_kodolas. Throws std::runtime_error with the failure text when an
// element cannot be read or the file cannot be written.
void CompleteRequest(const JobState& job, ExchangeState& exchange, Log& log);
