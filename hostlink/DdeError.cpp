#include "hostlink/DdeError.h"

#include <cstdio>

#include "core/TextHelpers.h"

std::string DdeErrorText(unsigned code) {
  const char* format;
  if (code == dde_error::kLowMemory || code == dde_error::kMemoryError) {
    format = "Error occurred when DDE ran out of memory ($0%x)";
  } else if (code == dde_error::kNoConversationEstablished) {
    format = "DDE Error - conversation not established ($0%x)";
  } else {
    format = "An error returned from DDE  ($0%x)";
  }
  // The host's runtime writes "%x" in upper-case hexadecimal digits, as in
  // "$0400A".
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", code);
  return StringCsere(format, "%x", hex);
}
