#include "NavMock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Requests.h"
#include "crypto/Sha3.h"
#include "nav/transport/HttpsTransport.h"
#include "support/TempFolder.h"
#include "support/TransportTestSupport.h"
#include "xml/XmlDocument.h"
#include "xml/XmlText.h"

// posix_spawn receives environ so the spawned command inherits the test's environment.
extern char** environ;

using ::testing::HasSubstr;

namespace {

// These are the expected namespaces of the answer roots for each version. kCommon is the namespace
// of funcCode in 3.0 answers.
constexpr const char* kApi3 = "http://schemas.nav.gov.hu/OSA/3.0/api";
constexpr const char* kApi2 = "http://schemas.nav.gov.hu/OSA/2.0/api";
constexpr const char* kApi1 = "http://schemas.nav.gov.hu/OSA/1.0/api";
constexpr const char* kCommon = "http://schemas.nav.gov.hu/NTCA/1.0/common";

std::string UrlFor(const std::string& version, const std::string& operation) {
  // UrlFor("2.0", "queryTaxpayer") ends in invoiceService/v2/queryTaxpayer. Any version other than
  // 3.0 or 2.0, such as 1.1, gets no family segment.
  std::string family = version == "3.0" ? "v3/" : version == "2.0" ? "v2/" : "";
  return "https://api.onlineszamla.nav.gov.hu/invoiceService/" + family + operation;
}

// Walks depth first over the node and its following siblings, entering the children before moving
// on to the next sibling. It returns the first element whose local name matches, whatever its
// prefix, or null if none does. Called on the root, it can match the root itself.
xmlNode* FindLocal(xmlNode* node, const std::string& name) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (LocalName(node) == name) return node;
    if (xmlNode* found = FindLocal(node->children, name)) return found;
  }
  return nullptr;
}

// Rebuilds the name as written in the document: the namespace prefix and a colon, then the local
// name. An element in a default namespace has no prefix, which is how the tests tell ns2:funcCode
// from funcCode.
std::string QualifiedName(const xmlNode* node) {
  std::string prefix = node->ns && node->ns->prefix
                           ? reinterpret_cast<const char*>(node->ns->prefix) + std::string(":")
                           : "";
  return prefix + LocalName(node);
}

// Every post builds a new RequestFixture and returns the body of the answer.
std::string Post(const std::string& url, const std::string& request,
                 const TransportOptions& options) {
  RequestFixture fixture(request, options);
  return fixture.post(url);
}

std::string DecryptToken(const std::string& encoded, const std::string& key) {
  std::string cipher(encoded.size(), '\0');
  // EVP_DecodeBlock decodes whole four-character groups and counts padding as output. The length
  // is therefore cut by the number of trailing '='. For example, 64 characters ending in "=="
  // report 48 bytes, which are cut to 46.
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(cipher.data()),
                          reinterpret_cast<const unsigned char*>(encoded.data()),
                          static_cast<int>(encoded.size()));
  cipher.resize(static_cast<std::size_t>(n) - (encoded.size() - encoded.find_last_not_of('=') - 1));
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  // The output gets 16 bytes of headroom for the last block that the decryption writes.
  std::string plain(cipher.size() + 16, '\0');
  int length = 0, last = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  // AES-128 with no IV, so key must hold at least 16 bytes, of which the first 16 are used.
  EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr,
                     reinterpret_cast<const unsigned char*>(key.data()), nullptr);
  EVP_DecryptUpdate(ctx.get(), out, &length, reinterpret_cast<const unsigned char*>(cipher.data()),
                    static_cast<int>(cipher.size()));
  // A wrong key usually leaves invalid padding, which gives "<bad padding>", a text that cannot
  // equal an issued token.
  if (EVP_DecryptFinal_ex(ctx.get(), out + length, &last) != 1) return "<bad padding>";
  plain.resize(static_cast<std::size_t>(length + last));
  return plain;
}

// All options keep their defaults except the scenario.
navmock::Options WithScenario(navmock::Scenario scenario) {
  navmock::Options options;
  options.scenario = scenario;
  return options;
}

}  // namespace

TEST(NavMock, EveryEndpointAnswersInTheShapeOfTheService) {
  navmock::NavMock mock;
  TransportOptions options = MockTransport(mock);
  // In 3.0, some answers put ns2 on the root and leave funcCode bare, while others do the reverse.
  // root and funcCode therefore hold the names exactly as written.
  struct Case {
    const char* version;
    const char* operation;
    const char* root;  // as written, with its prefix
    const char* rootNamespace;
    const char* funcCode;  // as written
  } cases[] = {
      {"3.0", "tokenExchange", "TokenExchangeResponse", kApi3, "ns2:funcCode"},
      {"3.0", "manageInvoice", "ManageInvoiceResponse", kApi3, "ns2:funcCode"},
      {"3.0", "queryTransactionStatus", "ns2:QueryTransactionStatusResponse", kApi3, "funcCode"},
      {"3.0", "queryInvoiceCheck", "ns2:QueryInvoiceCheckResponse", kApi3, "funcCode"},
      {"3.0", "queryTaxpayer", "ns2:QueryTaxpayerResponse", kApi3, "funcCode"},
      {"3.0", "queryInvoiceData", "ns2:QueryInvoiceDataResponse", kApi3, "funcCode"},
      {"2.0", "tokenExchange", "TokenExchangeResponse", kApi2, "funcCode"},
      {"2.0", "manageInvoice", "ManageInvoiceResponse", kApi2, "funcCode"},
      {"2.0", "queryTransactionStatus", "QueryTransactionStatusResponse", kApi2, "funcCode"},
      {"2.0", "queryInvoiceCheck", "QueryInvoiceCheckResponse", kApi2, "funcCode"},
      {"2.0", "queryTaxpayer", "QueryTaxpayerResponse", kApi2, "funcCode"},
      {"2.0", "queryInvoiceData", "QueryInvoiceDataResponse", kApi2, "funcCode"},
      {"3.0", "manageAnnulment", "ManageAnnulmentResponse", kApi3, "ns2:funcCode"},
      {"3.0", "queryTransactionList", "QueryTransactionListResponse", kApi3, "ns2:funcCode"},
      {"3.0", "queryInvoiceDigest", "QueryInvoiceDigestResponse", kApi3, "ns2:funcCode"},
      {"3.0", "queryInvoiceChainDigest", "QueryInvoiceChainDigestResponse", kApi3, "ns2:funcCode"},
      {"2.0", "manageAnnulment", "ManageAnnulmentResponse", kApi2, "funcCode"},
      {"2.0", "queryTransactionList", "QueryTransactionListResponse", kApi2, "funcCode"},
      {"2.0", "queryInvoiceDigest", "QueryInvoiceDigestResponse", kApi2, "funcCode"},
      {"2.0", "queryInvoiceChainDigest", "QueryInvoiceChainDigestResponse", kApi2, "funcCode"},
      {"1.1", "tokenExchange", "TokenExchangeResponse", kApi1, "funcCode"},
      {"1.1", "manageInvoice", "ManageInvoiceResponse", kApi1, "funcCode"},
      {"1.1", "queryInvoiceStatus", "QueryInvoiceStatusResponse", kApi1, "funcCode"},
      {"1.1", "queryTaxpayer", "QueryTaxpayerResponse", kApi1, "funcCode"},
      {"1.1", "queryInvoiceData", "QueryInvoiceDataResponse", kApi1, "funcCode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.operation);
    navmock::RequestOptions request;
    request.version = c.version;
    request.operation = c.operation;
    // Only manageInvoice is given an invoice: a CREATE operation with a fixed data text.
    if (std::string(c.operation) == "manageInvoice") request.invoices = {{"CREATE", "PGEvPg=="}};

    XmlDocument answer = XmlDocument::parseUtf8(
        Post(UrlFor(c.version, c.operation), navmock::MakeRequest(request), options));

    xmlNode* root = answer.documentElement();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(QualifiedName(root), c.root);
    EXPECT_EQ(NamespaceOf(root), c.rootNamespace);
    xmlNode* funcCode = FindLocal(root, "funcCode");
    ASSERT_NE(funcCode, nullptr);
    EXPECT_EQ(QualifiedName(funcCode), c.funcCode);
    // In 3.0, funcCode lies in the common namespace whatever its prefix. In the earlier versions
    // it shares the root's namespace.
    EXPECT_EQ(NamespaceOf(funcCode), std::string(c.version) == "3.0" ? kCommon : c.rootNamespace);
    EXPECT_EQ(ElementText(funcCode), "OK");
    // The parent result element is written in the same prefix style as funcCode.
    EXPECT_EQ(QualifiedName(funcCode->parent),
              std::string(c.funcCode).substr(0, 4) == "ns2:" ? "ns2:result" : "result");
  }
  // The mock logs each post once, so the count equals the number of cases.
  EXPECT_EQ(mock.requests().size(), std::size(cases));

  // An operation sent to a version family that lacks it is answered with 404. The status is read
  // from the mock's log, since the body returned by Post is not checked.
  navmock::RequestOptions wrongFamily;
  wrongFamily.operation = "queryInvoiceStatus";
  Post(UrlFor("3.0", "queryInvoiceStatus"), navmock::MakeRequest(wrongFamily), options);
  EXPECT_EQ(mock.requests().back().status, 404);
  wrongFamily.operation = "manageAnnulment";
  wrongFamily.version = "1.1";
  Post(UrlFor("1.1", "manageAnnulment"), navmock::MakeRequest(wrongFamily), options);
  EXPECT_EQ(mock.requests().back().status, 404);
}

TEST(NavMock, HandsOutA48CharacterTokenEncryptedWithTheExchangeKey) {
  navmock::NavMock mock;
  TransportOptions options = MockTransport(mock);
  navmock::RequestOptions request;
  request.operation = "tokenExchange";

  XmlDocument answer = XmlDocument::parseUtf8(
      Post(UrlFor("3.0", "tokenExchange"), navmock::MakeRequest(request), options));

  xmlNode* token = FindLocal(answer.documentElement(), "encodedExchangeToken");
  ASSERT_NE(token, nullptr);
  // The token must be a direct child of the root, not nested deeper.
  EXPECT_EQ(token->parent, answer.documentElement());
  std::string encoded = ElementText(token);
  // The base64 token must be on one line, with no line breaks inside.
  EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
  ASSERT_EQ(mock.issuedTokens().size(), 1u);
  EXPECT_EQ(mock.issuedTokens()[0].size(), 48u);
  // Decrypting with the demo account's exchange key must give back the 48-character token the mock
  // recorded.
  EXPECT_EQ(DecryptToken(encoded, demo::kExchangeKey), mock.issuedTokens()[0]);
}

// The program completes the host's signature text with the index hash of the
// first invoice only; the service hashes every invoice.
TEST(NavMock, RecomputesTheRequestSignatureLikeTheService) {
  // The existing comment's rule in numbers: with one invoice, the hash of the first invoice and
  // the hash of every invoice agree. With two invoices, only the request signed over both is
  // accepted.
  navmock::NavMock mock;
  TransportOptions options = MockTransport(mock);
  // Builds an unsigned request whose signature element holds the unhashed text. It then replaces
  // that text with SHA3-512 of the text plus the index hash of the first invoice. With no
  // invoices, as in tokenExchange, the index hash is empty.
  auto completedByTheProgram = [](navmock::RequestOptions request) {
    request.sign = false;
    std::string xml = navmock::MakeRequest(request);
    std::string unhashed =
        navmock::UnhashedSignature(request.requestId, request.timestamp, request.signingKey);
    std::string indexHash =
        request.invoices.empty()
            ? ""
            : SHA3_512_kodolas(request.invoices[0].operation + request.invoices[0].data);
    // The unhashed text is assumed to be present in the unsigned XML.
    std::size_t at = xml.find(unhashed);
    return xml.replace(at, unhashed.size(), SHA3_512_kodolas(unhashed + indexHash));
  };
  navmock::RequestOptions one;
  one.invoices = {{"CREATE", "PGludm9pY2UvPg=="}};
  navmock::RequestOptions two = one;
  two.invoices.push_back({"MODIFY", "PGFub3RoZXIvPg=="});
  navmock::RequestOptions token;
  token.operation = "tokenExchange";
  token.version = "2.0";
  navmock::RequestOptions unhashed = one;
  unhashed.sign = false;
  navmock::RequestOptions otherKey = one;
  otherKey.signingKey = "not the signing key of the user";

  struct Case {
    const char* name;
    std::string url;
    std::string request;
    int status;
  } cases[] = {
      {"one invoice, completed by the program", kManageInvoiceUrl, completedByTheProgram(one), 200},
      {"two invoices, completed by the program", kManageInvoiceUrl, completedByTheProgram(two),
       400},
      {"two invoices, signed as the service expects", kManageInvoiceUrl, navmock::MakeRequest(two),
       200},
      {"2.0 token exchange", UrlFor("2.0", "tokenExchange"), completedByTheProgram(token), 200},
      {"left unhashed", kManageInvoiceUrl, navmock::MakeRequest(unhashed), 400},
      {"another signing key", kManageInvoiceUrl, navmock::MakeRequest(otherKey), 400},
      {"not XML", kManageInvoiceUrl, "<ManageInvoiceRequest>", 400},
  };
  // All posts go to one mock, so the last logged request is the one just sent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answer = Post(c.url, c.request, options);
    EXPECT_EQ(mock.requests().back().status, c.status);
    if (c.status == 400) {
      EXPECT_THAT(answer, HasSubstr("<errorCode>INVALID_REQUEST"));
    }
  }
  // The second logged request is the two-invoice request completed by the program. Its answer must
  // name the signature error specifically.
  EXPECT_THAT(mock.requests()[1].answer, HasSubstr("INVALID_REQUEST_SIGNATURE"));
}

// The Validation scenario answers ABORTED. Its technical messages have unprefixed inner elements,
// while its business messages carry ns2 on theirs.
TEST(NavMock, ValidationMessagesUseTheTwoPrefixStylesOfTheService) {
  navmock::NavMock mock(WithScenario(navmock::Scenario::Validation));
  TransportOptions options = MockTransport(mock);
  navmock::RequestOptions request;
  request.operation = "queryTransactionStatus";

  XmlDocument answer = XmlDocument::parseUtf8(
      Post(UrlFor("3.0", "queryTransactionStatus"), navmock::MakeRequest(request), options));

  xmlNode* result = FindLocal(answer.documentElement(), "processingResult");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(QualifiedName(result), "ns2:processingResult");
  EXPECT_EQ(ElementText(FindLocal(result, "invoiceStatus")), "ABORTED");
  xmlNode* technical = FindLocal(result, "technicalValidationMessages");
  xmlNode* business = FindLocal(result, "businessValidationMessages");
  ASSERT_TRUE(technical && business);
  EXPECT_EQ(QualifiedName(technical), "ns2:technicalValidationMessages");
  EXPECT_EQ(QualifiedName(FindLocal(technical->children, "validationResultCode")),
            "validationResultCode");
  EXPECT_EQ(QualifiedName(business), "ns2:businessValidationMessages");
  EXPECT_EQ(QualifiedName(FindLocal(business->children, "validationErrorCode")),
            "ns2:validationErrorCode");
}

TEST(NavMock, ScenariosForTheAnswerKinds) {
  navmock::RequestOptions status;
  status.operation = "queryTransactionStatus";
  navmock::RequestOptions manage;
  manage.invoices = {{"CREATE", "PGEvPg=="}};
  navmock::RequestOptions check;
  check.operation = "queryInvoiceCheck";
  navmock::RequestOptions taxpayer;
  taxpayer.operation = "queryTaxpayer";
  // Every expected part must appear in the answer and no absent part may appear. The status
  // defaults to 200.
  struct Case {
    navmock::Scenario scenario;
    navmock::RequestOptions request;
    std::vector<std::string> expected;
    std::vector<std::string> absent = {};
    int status = 200;
  } cases[] = {
      {navmock::Scenario::GeneralException,
       manage,
       {"<GeneralExceptionResponse xmlns=\"http://schemas.nav.gov.hu/NTCA/1.0/common\">"
        "<funcCode>ERROR</funcCode><errorCode>OPERATION_FAILED</errorCode>"
        "<message>Nincs ilyen művelet!</message></GeneralExceptionResponse>"},
       {"header", "result"},
       400},
      {navmock::Scenario::InvoiceCheckFalse,
       check,
       {"<ns2:QueryInvoiceCheckResponse xmlns=\"http://schemas.nav.gov.hu/NTCA/1.0/common\"",
        "<ns2:invoiceCheckResult>false</ns2:invoiceCheckResult>"}},
      {navmock::Scenario::TaxpayerInvalid,
       taxpayer,
       {"<funcCode>OK</funcCode>", "<ns2:taxpayerValidity>false</ns2:taxpayerValidity>"},
       {"taxpayerData"}},
      {navmock::Scenario::TaxpayerError,
       taxpayer,
       {"<result><funcCode>ERROR</funcCode><errorCode>INVALID_REQUEST</errorCode></result>"},
       {"taxpayerValidity", "taxpayerData"}},
      {navmock::Scenario::FuncCodeError,
       manage,
       {"<ns2:funcCode>ERROR</ns2:funcCode><ns2:errorCode>INVALID_OPERATION</ns2:errorCode>"}},
      {navmock::Scenario::GeneralError200,
       manage,
       {"<ns2:GeneralErrorResponse", "<funcCode>ERROR</funcCode>"}},
      {navmock::Scenario::TwoResults,
       status,
       {"<ns2:index>1</ns2:index><ns2:invoiceStatus>DONE</ns2:invoiceStatus>",
        "<ns2:index>2</ns2:index><ns2:invoiceStatus>ABORTED</ns2:invoiceStatus>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(navmock::ScenarioName(c.scenario));
    // Each case gets a new mock, so its first logged request is the only one.
    navmock::NavMock mock(WithScenario(c.scenario));
    TransportOptions options = MockTransport(mock);
    Post(UrlFor("3.0", c.request.operation), navmock::MakeRequest(c.request), options);
    EXPECT_EQ(mock.requests().at(0).status, c.status);
    const std::string answer = mock.requests().at(0).answer;
    for (const std::string& part : c.expected) EXPECT_THAT(answer, HasSubstr(part));
    for (const std::string& part : c.absent) {
      EXPECT_THAT(answer, ::testing::Not(HasSubstr(part)));
    }
    // No scenario answer may contain transactionId, the manage scenarios included.
    EXPECT_THAT(answer, ::testing::Not(HasSubstr("transactionId")));
  }
}

// The token of the wrong-key scenario does not decrypt with the account's
// exchange key.
TEST(NavMock, WrongExchangeKeyScenarioEncryptsWithAnotherKey) {
  navmock::NavMock mock(WithScenario(navmock::Scenario::WrongExchangeKey));
  TransportOptions options = MockTransport(mock);
  navmock::RequestOptions token;
  token.operation = "tokenExchange";
  std::string answer = Post(UrlFor("3.0", "tokenExchange"), navmock::MakeRequest(token), options);
  // The token is cut out as the raw text between the unprefixed opening tag and the next '<', with
  // no XML parsing.
  std::size_t start = answer.find("<encodedExchangeToken>");
  ASSERT_NE(start, std::string::npos) << answer;
  start += std::string("<encodedExchangeToken>").size();
  std::string encoded = answer.substr(start, answer.find('<', start) - start);
  ASSERT_EQ(mock.issuedTokens().size(), 1u);
  // navmock::Options().exchangeKey is the default key. Decrypting with it must not give the issued
  // token.
  EXPECT_NE(DecryptToken(encoded, navmock::Options().exchangeKey), mock.issuedTokens().front());
}

TEST(NavMockCommand, WritesItsPortAndCaFileServesAndStopsOnSigterm) {
  TempFolder folder;
  std::string portFile = folder.file("port");
  std::string caFile = folder.file("ca.pem");
  // Port 0 is passed, and the real port is read back from the port file. The CA file lets the
  // client trust the command's certificate.
  std::vector<std::string> args = {NAVMOCK_COMMAND, "--port", "0",          "--port-file", portFile,
                                   "--ca-file",     caFile,   "--scenario", "validation"};
  std::vector<char*> argv;
  // argv points into the strings in args, so args must outlive posix_spawn.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout goes to /dev/null, while its stderr stays attached to the test.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Polls every 20 ms for up to 10 seconds until the command has written its port file.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(portFile) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(std::filesystem::exists(portFile));
  int port = std::stoi(ReadFile(portFile));
  {
    // The transport lives only inside this block, so it is gone before SIGTERM is sent.
    TransportOptions options = MockTransport(caFile, port);
    navmock::RequestOptions request;
    request.operation = "queryTransactionStatus";
    EXPECT_THAT(
        Post(UrlFor("3.0", "queryTransactionStatus"), navmock::MakeRequest(request), options),
        HasSubstr("<ns2:invoiceStatus>ABORTED</ns2:invoiceStatus>"));
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  // WIFEXITED is false for a process killed by a signal. Exit status 0 therefore means the command
  // handled SIGTERM and shut down by itself.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
