#pragma once

#include <string>

class Log;

// The seven values of the report to the host, in the order of its lines.
struct Report {
  std::string KommPrgParam;
  std::string KommVegrehajtva;
  std::string VisszakapottAzonosito1;
  std::string VisszakapottErtek1;
  std::string VisszakapottAzonosito2;
  std::string VisszakapottErtek2;
  std::string VisszakapottHibauzenet;
};

// Sends the report to the host (over the host link in the program, recorded
// in the tests), logging how the sending went. The report is handed over:
// a value of megabytes is let go as soon as it has been sent on.
class ReportSender {
 public:
  virtual ~ReportSender() = default;
  virtual void TobrinnakDDEUzenet(Report report, Log& log) = 0;
};
