#pragma once

#include <chrono>
#include <ctime>
#include <string>

// A moment written in UTC with strftime's `format` (the request's timestamp,
// the signature's seconds).
inline std::string UtcStamp(std::chrono::system_clock::time_point time, const char* format) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}
