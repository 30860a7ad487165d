#pragma once

#include <string>
#include <string_view>

// Compares two UTF-8 texts the way the host compares names: letter case is ignored for every script
// (not only ASCII), and a letter written as base plus combining accent equals its precomposed form.
// Accents still count: "e" and "é" differ.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// The form EqualsIgnoringCase compares: case-folded and composed. A zero byte
// is kept as it is, so it only ever equals another zero byte.
std::string CaseFolded(std::string_view text);
