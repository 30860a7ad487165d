#include "hostlink/DdeError.h"

#include <cstdio>

std::string DdeErrorText(unsigned code) {
  const char* format;
  if (code == dde_error::kLowMemory || code == dde_error::kMemoryError) {
    format = "Error occurred when DDE ran out of memory ($0%x)";
  } else if (code == dde_error::kNoConversationEstablished) {
    format = "DDE Error - conversation not established ($0%x)";
  } else {
    format = "An error returned from DDE  ($0%x)";
  }
  char text[96];
  std::snprintf(text, sizeof text, format, code);
  return text;
}
