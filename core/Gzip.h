#pragma once

#include <optional>
#include <string>
#include <string_view>

// The bytes a gzip stream holds (every member, as gunzip reads them), or
// none when `compressed` is not a whole gzip stream or would unpack to more
// than `limit` bytes.
std::optional<std::string> Gunzip(std::string_view compressed, std::size_t limit);
