#pragma once

#include <string>
#include <string_view>

// Standard Base64 (RFC 4648) in one line, with "=" padding.
std::string Base64Encode(std::string_view bytes);

// The Base64 decoding the service's tokens have always been read with. It
// never fails: trailing "=" are dropped, every character outside the
// standard alphabet counts as 0, and when the input was not padded the bits
// left over from an incomplete last group become one more byte unless they
// are all zero.
std::string DecodeBase64Lenient(std::string_view text);
