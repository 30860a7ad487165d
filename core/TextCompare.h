#pragma once

#include <string_view>

// Compares two UTF-8 texts the way the host's Windows components compare
// names: letter case is ignored for every script (not only ASCII), and a
// letter written as base plus combining accent equals its precomposed form.
// Accents still count: "e" and "é" differ.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
