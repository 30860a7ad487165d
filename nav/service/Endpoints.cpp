/*
 * Picks the service URL for an operation and an API version. The operation name is lowercased into
 * a table key, and the version selects one of three path columns. The host is the test host only
 * when the database name from the settings matches kTestDatabaseName exactly. An unknown version,
 * an unknown operation, or a column with no path leaves the URL empty.
 */
#include "nav/service/Endpoints.h"

#include <array>
#include <optional>

#include "core/Log.h"
#include "core/TextHelpers.h"
#include "nav/service/ApiVersion.h"

namespace {

struct EndpointRow {
  const char* key;
  // One path per family: below "2.0", exactly "2.0", exactly "3.0".
  std::array<const char*, 3> paths;
};

// Keys are unique and lowercase; a null path means the operation does not exist in that family.
constexpr EndpointRow kEndpoints[] = {
    {"manageinvoice",
     {"/invoiceService/manageInvoice", "/invoiceService/v2/manageInvoice",
      "/invoiceService/v3/manageInvoice"}},
    {"tokenexchange",
     {"/invoiceService/tokenExchange", "/invoiceService/v2/tokenExchange",
      "/invoiceService/v3/tokenExchange"}},
    {"queryinvoicedata",
     {"/invoiceService/queryInvoiceData", "/invoiceService/v2/queryInvoiceData",
      "/invoiceService/v3/queryInvoiceData"}},
    {"queryinvoicestatus", {"/invoiceService/queryInvoiceStatus", nullptr, nullptr}},
    {"queryinvoicecheck",
     {nullptr, "/invoiceService/v2/queryInvoiceCheck", "/invoiceService/v3/queryInvoiceCheck"}},
    {"querytransactionstatus",
     {nullptr, "/invoiceService/v2/queryTransactionStatus",
      "/invoiceService/v3/queryTransactionStatus"}},
    {"querytaxpayer",
     {"/invoiceService/queryTaxpayer", "/invoiceService/v2/queryTaxpayer",
      "/invoiceService/v3/queryTaxpayer"}},
    // The service's later operations, which version 1.1 never had.
    {"manageannulment",
     {nullptr, "/invoiceService/v2/manageAnnulment", "/invoiceService/v3/manageAnnulment"}},
    {"querytransactionlist",
     {nullptr, "/invoiceService/v2/queryTransactionList",
      "/invoiceService/v3/queryTransactionList"}},
    {"queryinvoicedigest",
     {nullptr, "/invoiceService/v2/queryInvoiceDigest", "/invoiceService/v3/queryInvoiceDigest"}},
    {"queryinvoicechaindigest",
     {nullptr, "/invoiceService/v2/queryInvoiceChainDigest",
      "/invoiceService/v3/queryInvoiceChainDigest"}},
};

// Versions compare as text: "1.1" and "10.0" fall into family 0, while "2.0.1" matches no family
// and so gets no URL.
std::optional<std::size_t> EndpointFamily(const std::string& version) {
  if (VersionBelow(version, "2.0")) return 0;
  if (version == "2.0") return 1;
  if (version == "3.0") return 2;
  return std::nullopt;
}

}  // namespace

// Case-insensitive for ASCII only, so "ManageInvoice" and "manageinvoice" reach the same row.
std::string OperationKey(const std::string& VegrehajtandoFEaldat) {
  return AsciiLower(VegrehajtandoFEaldat);
}

std::string ChooseEndpoint(const std::string& VegrehajtandoFEaldat,
                           const std::string& NAV_API_Verzio, const std::string& AdatBazisNevIniben,
                           Log& log) {
  bool testServer = AdatBazisNevIniben == kTestDatabaseName;
  std::string host = testServer ? kTestHost : kProductionHost;

  std::string KuldoURL;
  std::optional<std::size_t> family = EndpointFamily(NAV_API_Verzio);
  std::string key = OperationKey(VegrehajtandoFEaldat);
  for (const EndpointRow& row : kEndpoints) {
    if (family && key == row.key && row.paths[*family] != nullptr) {
      KuldoURL = "https://" + host + row.paths[*family];
    }
  }

  // The host is logged even when no URL was found, so the caller must check for an empty result.
  if (testServer) {
    log.add("NAV teszt online számla szerverhez beállítva \"" + host + "\" ");
  } else {
    log.add("NAV éles online számla  szerverhez beállítva \"" + host + "\" ");
  }
  return KuldoURL;
}
