#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "xml/XmlDocument.h"

struct JobState;
class Log;

// The settings' two keys, which the signature text is checked against.
struct RequestCheckKeys {
  std::string signingKey;   // NAVOnlineXMLalairokulcs; empty: not checked
  std::string exchangeKey;  // NAVOnlineXMLcserekulcs
};

// The keys the settings gave the job.
RequestCheckKeys CheckKeysOf(const JobState& job);

// One thing the checks found wrong with a request: one log line that says
// what, where, and why.
struct RequestFinding {
  enum class Kind { Schema, SignatureText };
  Kind kind;
  // Begins with "Séma hiba: " or "Aláírás hiba: "; never shows a key.
  std::string text;
};

// The kind as the report names it: "SCHEMA" or "SIGNATURE_TEXT".
std::string KindName(RequestFinding::Kind kind);

// Checks a request as the host wrote it, before it is signed. For version
// 3.0: the request against the service's schemas, and every invoice
// (invoiceData, gunzipped when compressedContent says so) and annulment
// (invoiceAnnulment) inside it against theirs. For every version above 1.1:
// the signature text (request id, the header's time stamp in UTC, the signing
// key), the time stamp against `now`, and the request id's pattern. Version
// 1.1 requests arrive signed and are not checked. Throws std::runtime_error
// when the checks themselves cannot run.
std::vector<RequestFinding> RunRequestChecks(const XmlDocument& request,
                                             const RequestCheckKeys& keys,
                                             std::chrono::system_clock::time_point now);

// The checks of an exchange: logs each finding, taking those computed ahead
// when given and otherwise running the checks on the loaded request. Never
// throws: the checks never stop the sending, and a check that cannot run is
// logged as such.
void LogRequestChecks(const XmlDocument& request, const RequestCheckKeys& keys,
                      std::optional<std::vector<RequestFinding>> computed, Log& log);

// The findings as log lines: a summary, then one line each.
void LogFindings(const std::vector<RequestFinding>& findings, Log& log);
