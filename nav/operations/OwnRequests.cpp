/*
 * Builds the XML text of the two status queries the program signs itself, and the headers that go
 * with them. Opening writes the prolog, the root tag, the header, the user and the software of a
 * query and leaves the root element open. TransactionListRequest and TransactionStatusRequest then
 * append their own elements and the closing tag. A header's request id and time stamp feed both
 * the header elements and OwnRequestSignature, so a query must use one header for both.
 */
#include "nav/operations/OwnRequests.h"

#include <atomic>
#include <random>

#include "crypto/Sha3.h"

namespace {

// Replaces the four characters that would end a text or a double-quoted attribute value, so the
// same function also serves the cryptoType attribute.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Element(const std::string& name, const std::string& content) {
  return "<" + name + ">" + content + "</" + name + ">";
}

// Keeps the digits of the first 19 characters only, so yyyy-MM-ddTHH:mm:ss.SSSZ becomes
// yyyyMMddHHmmss: the fraction and the Z are cut off before the filter runs.
std::string CompactTime(const std::string& timestamp) {
  std::string digits;
  for (char c : timestamp.substr(0, 19)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

// Everything before the query's own elements.
std::string Opening(const char* root, const OwnRequestHeader& header, const Submission& submission,
                    const std::string& signingKey) {
  const Submission::User& user = submission.user;
  std::string software;
  // Writes the submission's software block back element by element, in the order it was read and
  // under the same local names.
  for (const auto& [name, text] : submission.software) software += Element(name, Escaped(text));
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<") + root +
         " xmlns:common=\"http://schemas.nav.gov.hu/NTCA/1.0/common\""
         " xmlns=\"http://schemas.nav.gov.hu/OSA/3.0/api\">" +
         Element("common:header", Element("common:requestId", header.requestId) +
                                      Element("common:timestamp", header.timestamp) +
                                      Element("common:requestVersion", "3.0") +
                                      Element("common:headerVersion", "1.0")) +
         Element("common:user",
                 Element("common:login", Escaped(user.login)) +
                     "<common:passwordHash cryptoType=\"" + Escaped(user.passwordHashCryptoType) +
                     "\">" + Escaped(user.passwordHash) + "</common:passwordHash>" +
                     Element("common:taxNumber", Escaped(user.taxNumber)) +
                     "<common:requestSignature cryptoType=\"SHA3-512\">" +
                     OwnRequestSignature(header, signingKey) + "</common:requestSignature>") +
         Element("software", software);
}

}  // namespace

OwnRequestHeader NewRequestHeader(std::chrono::system_clock::time_point now) {
  // Shared by every call in the process; the atomic increment keeps concurrent callers from taking
  // the same value, and the modulo below makes it cycle through the alphabet every 36 queries.
  static std::atomic<unsigned> sequence{0};
  static const char* alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::random_device random;
  // The prefix and the 14 time digits give 17 characters; the sequence character and eight random
  // ones added below bring the id to 26, within the 30 the service allows.
  OwnRequestHeader header{"ORV" + CompactTime(ServiceTime(now)), ServiceTime(now)};
  // The time to the second, a running number and a random tail: unique per
  // query within a run and between runs.
  header.requestId += alphabet[sequence++ % 36];
  // Each character takes its own draw from random_device, reduced modulo 36 onto the upper-case
  // letters and digits.
  for (int i = 0; i < 8; ++i) header.requestId += alphabet[random() % 36];
  return header;
}

std::string OwnRequestSignature(const OwnRequestHeader& header, const std::string& signingKey) {
  // The time stamp is reduced to yyyyMMddHHmmss before hashing, the same digits the request checks
  // expect right after the request id.
  return SHA3_512_kodolas(header.requestId + CompactTime(header.timestamp) + signingKey);
}

std::string TransactionListRequest(const OwnRequestHeader& header, const Submission& submission,
                                   const std::string& signingKey, int page, const std::string& from,
                                   const std::string& to) {
  // The page number and the from and to texts are inserted as they are, without escaping.
  return Opening("QueryTransactionListRequest", header, submission, signingKey) +
         Element("page", std::to_string(page)) +
         Element("insDate", Element("dateTimeFrom", from) + Element("dateTimeTo", to)) +
         "</QueryTransactionListRequest>\n";
}

std::string TransactionStatusRequest(const OwnRequestHeader& header, const Submission& submission,
                                     const std::string& signingKey,
                                     const std::string& transactionId) {
  // Setting returnOriginalRequest to true asks for the request that created the transaction, which
  // is what a candidate's operations are compared against.
  return Opening("QueryTransactionStatusRequest", header, submission, signingKey) +
         Element("transactionId", Escaped(transactionId)) +
         Element("returnOriginalRequest", "true") + "</QueryTransactionStatusRequest>\n";
}
