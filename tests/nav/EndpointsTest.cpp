#include "nav/service/Endpoints.h"

#include <gtest/gtest.h>

#include "core/Log.h"
#include "nav/service/ApiVersion.h"
#include "nav/service/NodeNames.h"
#include "support/LogLines.h"

namespace {

const std::string kProduction = "https://api.onlineszamla.nav.gov.hu";
const std::string kTest = "https://api-test.onlineszamla.nav.gov.hu";

struct EndpointCase {
  std::string operation;
  std::string version;
  std::string path;  // empty: no endpoint
};

// Every operation key against every family, plus versions that have none.
const EndpointCase kEndpointCases[] = {
    {"manageInvoice", "1.1", "/invoiceService/manageInvoice"},
    {"manageInvoice", "2.0", "/invoiceService/v2/manageInvoice"},
    {"manageInvoice", "3.0", "/invoiceService/v3/manageInvoice"},
    {"tokenExchange", "1.1", "/invoiceService/tokenExchange"},
    {"tokenExchange", "2.0", "/invoiceService/v2/tokenExchange"},
    {"tokenExchange", "3.0", "/invoiceService/v3/tokenExchange"},
    {"queryInvoiceData", "1.1", "/invoiceService/queryInvoiceData"},
    {"queryInvoiceData", "2.0", "/invoiceService/v2/queryInvoiceData"},
    {"queryInvoiceData", "3.0", "/invoiceService/v3/queryInvoiceData"},
    {"queryInvoiceStatus", "1.1", "/invoiceService/queryInvoiceStatus"},
    {"queryInvoiceStatus", "2.0", ""},
    {"queryInvoiceStatus", "3.0", ""},
    {"queryInvoiceCheck", "1.1", ""},
    {"queryInvoiceCheck", "2.0", "/invoiceService/v2/queryInvoiceCheck"},
    {"queryInvoiceCheck", "3.0", "/invoiceService/v3/queryInvoiceCheck"},
    {"queryTransactionStatus", "1.1", ""},
    {"queryTransactionStatus", "2.0", "/invoiceService/v2/queryTransactionStatus"},
    {"queryTransactionStatus", "3.0", "/invoiceService/v3/queryTransactionStatus"},
    {"queryTaxpayer", "1.1", "/invoiceService/queryTaxpayer"},
    {"queryTaxpayer", "2.0", "/invoiceService/v2/queryTaxpayer"},
    {"queryTaxpayer", "3.0", "/invoiceService/v3/queryTaxpayer"},
    {"manageAnnulment", "1.1", ""},
    {"manageAnnulment", "2.0", "/invoiceService/v2/manageAnnulment"},
    {"manageAnnulment", "3.0", "/invoiceService/v3/manageAnnulment"},
    {"queryTransactionList", "1.1", ""},
    {"queryTransactionList", "2.0", "/invoiceService/v2/queryTransactionList"},
    {"queryTransactionList", "3.0", "/invoiceService/v3/queryTransactionList"},
    {"queryInvoiceDigest", "1.1", ""},
    {"queryInvoiceDigest", "2.0", "/invoiceService/v2/queryInvoiceDigest"},
    {"queryInvoiceDigest", "3.0", "/invoiceService/v3/queryInvoiceDigest"},
    {"queryInvoiceChainDigest", "1.1", ""},
    {"queryInvoiceChainDigest", "2.0", "/invoiceService/v2/queryInvoiceChainDigest"},
    {"queryInvoiceChainDigest", "3.0", "/invoiceService/v3/queryInvoiceChainDigest"},
    {"QUERYINVOICECHAINDIGEST", "3.0", "/invoiceService/v3/queryInvoiceChainDigest"},
    {"queryTransactionList ", "3.0", ""},
    // Versions compare as text: "10.0" and "" are below "2.0" (family 1),
    // "2.5" is none of the three families.
    {"manageInvoice", "10.0", "/invoiceService/manageInvoice"},
    {"manageInvoice", "", "/invoiceService/manageInvoice"},
    {"manageInvoice", "2.5", ""},
    {"MANAGEINVOICE", "3.0", "/invoiceService/v3/manageInvoice"},
    {"mAnAgEiNvOiCe", "3.0", "/invoiceService/v3/manageInvoice"},
    {" manageInvoice", "3.0", ""},
    {"manageAnnulment", "10.0", ""},
    {"queryInvoiceDigests", "3.0", ""},
};

struct ServerCase {
  std::string databaseName;
  bool testServer;
};

const ServerCase kServerCases[] = {
    {"zazivero_vedi", true},
    {"ZAZIVERO_VEDI", false},
    {"zazivero_vedi ", false},
    {"", false},
};

}  // namespace

TEST(ChooseEndpoint, EveryOperationVersionAndServer) {
  for (const ServerCase& server : kServerCases) {
    for (const EndpointCase& c : kEndpointCases) {
      SCOPED_TRACE(c.operation + " " + c.version + " " + server.databaseName);
      Log log;
      std::string url = ChooseEndpoint(c.operation, c.version, server.databaseName, log);
      std::string host = server.testServer ? kTest : kProduction;
      EXPECT_EQ(url, c.path.empty() ? "" : host + c.path)
          << c.operation << " " << c.version << " " << server.databaseName;
      std::string expectedLine =
          server.testServer
              ? "NAV teszt online számla szerverhez beállítva \"api-test.onlineszamla.nav.gov.hu\" "
              : "NAV éles online számla  szerverhez beállítva \"api.onlineszamla.nav.gov.hu\" ";
      EXPECT_EQ(Messages(log), std::vector<std::string>{expectedLine});
    }
  }
}

TEST(ApiVersion, ComparesAsTextNotAsNumbers) {
  struct Case {
    std::string version;
    int against11, against20;
  };
  const Case cases[] = {
      {"1.1", 0, -1}, {"2.0", 1, 0},   {"3.0", 1, 1}, {"2.0.1", 1, 1},
      {"3.1", 1, 1},  {"10.0", 1, -1}, {"", -1, -1},  {"1.0", -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareApiVersion(c.version, "1.1"), c.against11) << c.version;
    EXPECT_EQ(CompareApiVersion(c.version, "2.0"), c.against20) << c.version;
  }
}

TEST(NodeNames, OnlyTheSignatureCarriesThePrefixAboveVersionTwo) {
  const std::pair<std::string, std::string> cases[] = {
      {"1.1", "requestSignature"},        {"2.0", "requestSignature"},
      {"10.0", "requestSignature"},       {"2.0.1", "common:requestSignature"},
      {"2.5", "common:requestSignature"}, {"3.0", "common:requestSignature"},
      {"3.1", "common:requestSignature"},
  };
  for (const auto& [version, name] : cases) {
    NodeNames names = NodeNames::forVersion(version);
    EXPECT_EQ(names.var_requestSignature_node_name, name) << version;
    EXPECT_EQ(names.var_funcCode_node_name, "funcCode");
    EXPECT_EQ(names.var_GeneralErrorResponse_node_name, "GeneralErrorResponse");
  }
}
