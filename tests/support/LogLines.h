#pragma once

#include <string>
#include <vector>

class Log;

// The log's lines without their time prefix (everything up to the first
// TAB), which is what the assertions compare.
std::vector<std::string> Messages(const Log& log);
std::vector<std::string> Messages(const std::vector<std::string>& lines);

// Bytes that are not text as a log line shows them: each byte outside
// printable ASCII as \xNN.
std::string EscapedBytes(const std::string& bytes);
