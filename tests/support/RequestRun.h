#pragma once

#include <string>

#include "core/JobState.h"
#include "core/Log.h"
#include "nav/service/ExchangeState.h"

// One run of the exchange's request steps: find the file, load it, set the
// element names from its version and, above version "1.1", complete and
// sign it. A failure ends the run as in the exchange and is kept here.
struct RequestRun {
  JobState job;
  ExchangeState exchange;
  Log log;
  std::string failure;  // the failure's text; empty when the steps succeeded

  // With `readAhead`, the request is first read ahead, as during the
  // window's start delay, and the steps take it from there.
  explicit RequestRun(const std::string& XmlFileNeve,
                      const std::string& operation = "manageInvoice", bool readAhead = false);
};

// The canonical form (C14N with comments) of an XML file's bytes, so that two
// documents compare by content, whatever their encoding and serialisation.
std::string CanonicalXml(const std::string& bytes);

// Copies a fixture of tests/fixtures/requests into a folder.
std::string CopyFixture(const std::string& fixture, const std::string& folder);
