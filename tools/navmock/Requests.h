#pragma once

#include <string>
#include <vector>

#include "tools/DemoAccount.h"

namespace navmock {

struct InvoiceOperation {
  std::string operation;  // CREATE, MODIFY, STORNO, ...
  std::string data;       // the invoice in Base64
};

// A request as the host writes it, for tests and benchmarks that need one the
// stand-in accepts.
struct RequestOptions {
  std::string operation = "manageInvoice";  // the endpoint's last path segment
  std::string version = "3.0";
  std::string requestId = "RID202612121011120001";
  std::string timestamp = "2026-12-12T10:11:12.000Z";
  std::string user = demo::kTechnicalUser;
  std::string signingKey = demo::kSigningKey;
  std::vector<InvoiceOperation> invoices;
  // true: the signature the service expects; false: the unhashed text that
  // the host leaves for the program to complete.
  bool sign = true;
  // Version 3.0 only: written as a generated client writes it, the common
  // namespace the default and the api one "ns2:", instead of "common:" and
  // the api namespace the default.
  bool generatedPrefixes = false;
};

std::string MakeRequest(const RequestOptions& options);

// The signature the service computes: for 2.0 and 3.0 the SHA3-512 of the
// request id, the time stamp as yyyyMMddHHmmss, the signing key and the
// index hash (SHA3-512 of operation and data) of each invoice; for 1.1 the
// SHA-512 of the same three and the CRC32 (decimal) of each invoice's data.
// Upper-case hexadecimal.
std::string ServiceSignature(const std::string& version, const std::string& requestId,
                             const std::string& timestamp, const std::string& signingKey,
                             const std::vector<InvoiceOperation>& invoices);

// The text the host puts into the signature element before the program
// completes it: request id, time stamp as yyyyMMddHHmmss, signing key.
std::string UnhashedSignature(const std::string& requestId, const std::string& timestamp,
                              const std::string& signingKey);

std::string Sha3Hex(const std::string& text);

}  // namespace navmock
