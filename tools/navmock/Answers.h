#pragma once

#include <optional>
#include <string>
#include <vector>

namespace navmock {

// The three endpoint families of the service and their answer namespaces.
enum class Family { V1_1, V2_0, V3_0 };

// How the v3.0 service prefixes an answer. Layout A: the api namespace is
// the default, the common one is "ns2" (token exchange, invoice submission).
// Layout B: the common namespace is the default, the api one is "ns2", so the
// root is written "ns2:..." (the queries, recent error answers).
enum class Layout { A, B };

// What the answer echoes of the request's header.
struct HeaderEcho {
  std::string requestId;
  std::string requestVersion;
};

struct Result {
  std::string funcCode = "OK";
  std::string errorCode;
  std::string message;
};

struct ValidationMessage {
  std::string validationResultCode;
  std::string validationErrorCode;
  std::string message;
};

struct ProcessingResult {
  int index = 1;
  std::string invoiceStatus;
  std::vector<ValidationMessage> technical;
  std::vector<ValidationMessage> business;
};

std::string TokenExchangeAnswer(Family family, const HeaderEcho& header, const Result& result,
                                const std::string& encodedToken);
std::string ManageInvoiceAnswer(Family family, const HeaderEcho& header, const Result& result,
                                const std::string& transactionId);
// QueryTransactionStatusResponse (2.0, 3.0) or QueryInvoiceStatusResponse
// (1.1), by family.
// A technical annulment's status carries the verdict on the annulment
// (`annulmentVerificationStatus`, none when empty) beside the results.
std::string ProcessingStatusAnswer(Family family, const HeaderEcho& header, const Result& result,
                                   const std::vector<ProcessingResult>& results,
                                   const std::string& annulmentVerificationStatus = {});

// A version 3.0 QueryTransactionStatusResponse of `results` processing
// results, each carrying an original request of `requestBytes` Base64
// characters, as the pieces it is sent in: the head, one piece per result,
// the tail. The same arguments give the same bytes.
std::string LargeStatusAnswerPiece(std::size_t piece, std::size_t results,
                                   std::size_t requestBytes);
std::string InvoiceCheckAnswer(Family family, const HeaderEcho& header, const Result& result,
                               bool invoiceCheckResult = true);
// `taxpayerValidity`: true gives the validity and the taxpayer's data, false
// the validity alone (a tax number that is not valid), none neither (an
// error answer).
std::string TaxpayerAnswer(Family family, const HeaderEcho& header, const Result& result,
                           std::optional<bool> taxpayerValidity = true);
std::string InvoiceDataAnswer(Family family, const HeaderEcho& header, const Result& result);
std::string GeneralErrorAnswer(Family family, Layout layout, const HeaderEcho& header,
                               const Result& result);

// The answer to a malformed request or an unknown operation: funcCode,
// errorCode and message directly under the document element, in the common
// namespace as the default (3.0) or the api namespace (2.0, 1.1); no header,
// no result.
std::string GeneralExceptionAnswer(Family family, const Result& result);
// The later operations (2.0 and 3.0), in layout A for 3.0.
std::string ManageAnnulmentAnswer(Family family, const HeaderEcho& header, const Result& result,
                                  const std::string& transactionId);

// One page of a list query's answer: how many entries it shows and which
// page of how many it is.
struct ListPage {
  int entries = 1;
  int currentPage = 1;
  int availablePage = 1;
};

enum class ListKind { TransactionList, InvoiceDigest, InvoiceChainDigest };

// QueryTransactionListResponse, QueryInvoiceDigestResponse or
// QueryInvoiceChainDigestResponse; no list element when `page` is none
// (an answer with an error function code has none).
std::string ListQueryAnswer(Family family, ListKind kind, const HeaderEcho& header,
                            const Result& result, const std::optional<ListPage>& page);

std::string EscapeXml(const std::string& text);

}  // namespace navmock
