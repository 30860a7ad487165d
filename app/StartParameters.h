#pragma once

#include <array>
#include <string>
#include <vector>

// The four positional parameters from the arguments the operating system
// handed over (the program name excluded). An empty argument is skipped and
// does not count; an argument of blanks only takes its position but leaves
// the value empty; any other argument is kept untrimmed.
std::array<std::string, 4> TakeStartParameters(const std::vector<std::string>& arguments);
