#pragma once

#include <string>
#include <string_view>

// Standard Base64 (RFC 4648) in one line, with "=" padding.
std::string Base64Encode(std::string_view bytes);
