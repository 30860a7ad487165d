#pragma once

#include <vector>

#include "core/ReportSender.h"

// Keeps every report instead of sending it to the host.
class RecordingReportSender : public ReportSender {
 public:
  void TobrinnakDDEUzenet(const Report& report, Log&) override { reports.push_back(report); }
  std::vector<Report> reports;
};
