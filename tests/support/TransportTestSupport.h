#pragma once

#include <string>

#include "NavMock.h"
#include "core/JobState.h"
#include "core/Log.h"
#include "support/TempFolder.h"

inline constexpr const char* kManageInvoiceUrl =
    "https://api.onlineszamla.nav.gov.hu/invoiceService/v3/manageInvoice";

// Points the transport at a stand-in through its seams, and clears the seams
// again when it goes.
class MockEnvironment {
 public:
  explicit MockEnvironment(const navmock::NavMock& mock);
  MockEnvironment(const std::string& caFile, int port);
  ~MockEnvironment();
};

// One request file and the job state that names it, in a folder of its own.
struct RequestFixture {
  TempFolder folder;
  JobState job;
  Log log;

  explicit RequestFixture(const std::string& requestBytes, const std::string& name = "req42.xml");
  // Sets up a transport, posts, closes; returns what the transfer returned.
  std::string post(const std::string& url = kManageInvoiceUrl);
};

// A version 3.0 invoice submission with one invoice whose data is `size`
// bytes, signed as the service expects.
std::string SignedManageInvoice(std::size_t size = 64);

// The connect line the transfer starts with.
std::string ConnectLine(const std::string& url = kManageInvoiceUrl);
