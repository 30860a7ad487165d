/*
 * Sets up HTTPS transfers against a local mock service for transport tests. RequestFixture writes
 * the request file, fills the job's paths and demo credentials, posts into a fresh pending answer
 * file, and reads the body back so that store() can hand the same file to StoreAnswer. The other
 * helpers build a signed request and the expected connect log line.
 */
#include "support/TransportTestSupport.h"

#include <unistd.h>

#include <utility>

#include "Requests.h"
#include "nav/answer/AnswerFile.h"
#include "nav/transport/HttpsTransport.h"

TransportOptions MockTransport(const navmock::NavMock& mock) {
  return MockTransport(mock.caFile(), mock.port());
}

TransportOptions MockTransport(const std::string& caFile, int port) {
  TransportOptions options;
  options.caFile = caFile;
  // connectTo sends the connection to the mock on loopback, while the caFile makes its certificate
  // trusted.
  options.connectTo = "127.0.0.1:" + std::to_string(port);
  return options;
}

RequestFixture::RequestFixture(const std::string& requestBytes, TransportOptions transport,
                               const std::string& name)
    : transport(std::move(transport)) {
  // The request and answer paths are set under both field names, so code reading either pair finds
  // the same files.
  job.KuldendoXmlFajlElerese = folder.write(name, requestBytes);
  job.VisszakapottXmlFajlElerese = AnswerFilePath(job.KuldendoXmlFajlElerese);
  job.requestPath = job.KuldendoXmlFajlElerese;
  job.answerPath = job.VisszakapottXmlFajlElerese;
  job.NAVOnlineTecnUser = demo::kTechnicalUser;
  job.NAVOnlineTecnPass = demo::kTechnicalPassword;
  job.NAVOnlineXMLcserekulcs = demo::kExchangeKey;
}

std::string RequestFixture::post(const std::string& url) {
  HttpsTransport https(transport);
  https.SetUp(job);
  // Each post starts a new pending file, so store() always takes the latest post's body.
  answerBody = std::make_unique<PendingFile>(job.answerPath);
  transfer = https.Transfer(url, answerBody->fd(), log);
  body.clear();
  char buffer[65536];
  // pread reads from an explicit offset, starting at 0 regardless of where the transfer left the
  // file position.
  for (off_t at = 0;;) {
    ssize_t got = ::pread(answerBody->fd(), buffer, sizeof buffer, at);
    if (got <= 0) break;
    body.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  return body;
}

bool RequestFixture::store(ExchangeState& exchange) {
  // Any status outside 200–299 is passed on as an error status, even when a body arrived.
  bool errorStatus = transfer.status < 200 || transfer.status > 299;
  return StoreAnswer(*answerBody, {transfer.contentType, errorStatus}, job, exchange, log);
}

std::string SignedManageInvoice(std::size_t size) {
  navmock::RequestOptions options;
  std::string data;
  data.reserve(size);
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The data comes from the 64-character alphabet with a step of 7 that shifts by one every 64
  // bytes: i=0 gives 'A', i=1 gives 'H', i=64 gives 'B'. Every byte is a Base64 character.
  for (std::size_t i = 0; i < size; ++i) data += alphabet[(i * 7 + i / 64) % 64];
  options.invoices = {{"CREATE", data}};
  return navmock::MakeRequest(options);
}

std::string ConnectLine(const std::string& url) {
  // The trailing blank belongs to the line, so an exact comparison needs it.
  return std::string("Csatlakozás a NAV Online Számla szerveréhez... Felhasználó = ") +
         demo::kTechnicalUser + ", URL = " + url + " ";
}
