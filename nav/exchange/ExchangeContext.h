#pragma once

#include <string>

#include "core/CodePage.h"
#include "nav/transport/TransportOptions.h"

struct JobState;
class Log;
class ExchangeWindow;
class ReportSender;
class RequestReadAhead;

// Everything one exchange works with besides its own working state.
struct ExchangeContext {
  JobState& job;
  Log& log;
  ExchangeWindow& window;
  ReportSender& host;
  // The program's folder, ending in '/': the log file is written there.
  std::string programFolder;
  CodePage codePage = CodePage::system();
  TransportOptions transport;
  // The request read during the start delay, when the window read it.
  RequestReadAhead* readAhead = nullptr;
};
