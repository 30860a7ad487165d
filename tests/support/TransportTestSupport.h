#pragma once

#include <memory>
#include <string>

#include "NavMock.h"
#include "core/JobState.h"
#include "core/Log.h"
#include "core/AtomicFile.h"
#include "nav/service/ExchangeState.h"
#include "nav/transport/HttpsTransport.h"
#include "nav/transport/TransportOptions.h"
#include "support/TempFolder.h"

// The transport's log lines: a connection made, and the start of a failed one.
inline constexpr const char* kSuccessLine = "Csatlakozás a NAV Online Számla szerveréhez megtörtént. ";
inline constexpr const char* kFailurePrefix =
    "Hiba történt a NAV Online Számla szerveréhez csatlakozás közben: ";

inline constexpr const char* kManageInvoiceUrl =
    "https://api.onlineszamla.nav.gov.hu/invoiceService/v3/manageInvoice";

// Transport options that point at a stand-in: its CA trusted, both NAV
// hosts connected to it on loopback.
TransportOptions MockTransport(const navmock::NavMock& mock);
TransportOptions MockTransport(const std::string& caFile, int port);

// One request file and the job state that names it, in a folder of its own.
struct RequestFixture {
  TempFolder folder;
  JobState job;
  Log log;
  TransportOptions transport;

  // What the last post brought: how far it got, and the body it wrote into
  // the pending answer file, which StoreAnswer can then take.
  TransferResult transfer;
  std::string body;
  std::unique_ptr<PendingFile> answerBody;

  explicit RequestFixture(const std::string& requestBytes, TransportOptions transport = {},
                          const std::string& name = "req42.xml");
  // Sets up a transport, posts into a new pending answer file, closes;
  // returns the body.
  std::string post(const std::string& url = kManageInvoiceUrl);
  // Stores the last post's body as the answer (StoreAnswer).
  bool store(ExchangeState& exchange);
};

// A version 3.0 invoice submission with one invoice whose data is `size`
// bytes, signed as the service expects.
std::string SignedManageInvoice(std::size_t size = 64);

// The connect line the transfer starts with.
std::string ConnectLine(const std::string& url = kManageInvoiceUrl);
