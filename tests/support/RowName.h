#pragma once

#include <cctype>
#include <string>

// A table row's description as a test name: letters and digits kept, every
// other run of characters one '_' ("a blank before the 1" becomes
// "a_blank_before_the_1").
inline std::string RowName(const std::string& what) {
  std::string name;
  for (unsigned char c : what) {
    if (std::isalnum(c)) {
      name += static_cast<char>(c);
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "row" : name;
}
