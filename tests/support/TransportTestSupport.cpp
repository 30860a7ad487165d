#include "support/TransportTestSupport.h"

#include <cstdlib>

#include "Requests.h"
#include "nav/AnswerFile.h"
#include "nav/HttpsTransport.h"

MockEnvironment::MockEnvironment(const navmock::NavMock& mock)
    : MockEnvironment(mock.caFile(), mock.port()) {}

MockEnvironment::MockEnvironment(const std::string& caFile, int port) {
  ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
  ::setenv("ORVENTO_CONNECT_TO", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
  ::unsetenv("ORVENTO_HTTP_TIMEOUT");
}

MockEnvironment::~MockEnvironment() {
  ::unsetenv("SSL_CERT_FILE");
  ::unsetenv("ORVENTO_CONNECT_TO");
  ::unsetenv("ORVENTO_HTTP_TIMEOUT");
}

RequestFixture::RequestFixture(const std::string& requestBytes, const std::string& name) {
  job.KuldendoXmlFajlElerese = folder.write(name, requestBytes);
  job.VisszakapottXmlFajlElerese = AnswerFilePath(job.KuldendoXmlFajlElerese);
  job.NAVOnlineTecnUser = demo::kTechnicalUser;
  job.NAVOnlineTecnPass = demo::kTechnicalPassword;
  job.NAVOnlineXMLcserekulcs = demo::kExchangeKey;
}

std::string RequestFixture::post(const std::string& url) {
  HttpsTransport transport;
  transport.SetUp(job);
  std::string answer = transport.Transfer(url, log);
  transport.Close();
  return answer;
}

std::string SignedManageInvoice(std::size_t size) {
  navmock::RequestOptions options;
  std::string data;
  data.reserve(size);
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < size; ++i) data += alphabet[(i * 7 + i / 64) % 64];
  options.invoices = {{"CREATE", data}};
  return navmock::MakeRequest(options);
}

std::string ConnectLine(const std::string& url) {
  return std::string("Csatlakozás a NAV Online Számla szerveréhez... Felhasználó = ") +
         demo::kTechnicalUser + ", URL = " + url + " ";
}
