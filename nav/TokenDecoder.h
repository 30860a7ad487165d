#pragma once

#include <string>
#include <string_view>

#include "core/CodePage.h"

class Log;

// Turns the service's encoded exchange token back into the token text:
// Base64, then AES-128 in ECB mode with PKCS#7 padding, keyed directly with
// the bytes of the exchange key. Each step is logged. It never throws: when a
// step fails, the failure is logged and its text is returned in place of the
// token. Text and bytes are converted in `codePage`.
std::string DecodeToken(const std::string& ElkodoltString, const std::string& KucsString, Log& log,
                        const CodePage& codePage = CodePage::system());

// The Base64 decoding the service's tokens have always been read with. It
// never fails: trailing "=" are dropped, every character outside the
// standard alphabet counts as 0, and when the input was not padded the bits
// left over from an incomplete last group become one more byte unless they
// are all zero.
std::string DecodeBase64Lenient(std::string_view text);

// AES-128-ECB decryption with PKCS#7 padding. Throws std::runtime_error with
// "Invalid key size", a block-size failure or "Invalid data". Empty data
// decrypts to empty, whatever the key.
std::string DecryptAes128Ecb(const std::string& data, const std::string& key);
