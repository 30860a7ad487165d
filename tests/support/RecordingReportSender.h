#pragma once

#include <vector>

#include "core/ReportSender.h"

// Keeps every report instead of sending it to the host.
class RecordingReportSender : public ReportSender {
 public:
  void TobrinnakDDEUzenet(Report report, Log&) override { reports.push_back(std::move(report)); }
  std::vector<Report> reports;
};
