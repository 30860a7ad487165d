#pragma once

#include <string>
#include <string_view>

#include "core/CodePage.h"

class Log;

// Turns the service's encoded exchange token back into the token text:
// Base64, then AES-128 in ECB mode with PKCS#7 padding, keyed directly with
// the bytes of the exchange key. Whitespace inside the token (a formatter's
// line breaks and indentation) is skipped before the Base64 decoding. Each
// step is logged; the Base64-decoded bytes are shown with each byte outside
// printable ASCII as \xNN (upper-case hexadecimal). When a step fails, or the
// result is not a token (empty, or holding a character outside printable
// ASCII: a wrong key that happens to pass the padding check), the failure line
// is logged and std::runtime_error is thrown with the failure text ("Invalid
// key size", "Invalid data", ...), so that the exchange ends as failed instead
// of handing the host a failure text or garbage as its token. Text is
// converted in `codePage`.
std::string DecodeToken(const std::string& ElkodoltString, const std::string& KucsString, Log& log,
                        const CodePage& codePage = CodePage::system());
