#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// SHA3-512 of the text's UTF-8 bytes as 128 upper-case hexadecimal digits.
std::string SHA3_512_kodolas(std::string_view KodolandoSzoveg);
// The same over the pieces one after the other, without joining them.
std::string SHA3_512_kodolas(std::initializer_list<std::string_view> pieces);
