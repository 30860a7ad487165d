/*
 * Builds, as plain strings, the XML answer documents of an invoice-reporting service for three
 * protocol families. Each public answer function asks ShapeFor for the root name, namespace
 * declarations and element prefixes of its family and layout. It then joins Header, ResultElement
 * and its own elements, all made by Element, and wraps them with Document. Caller text that may
 * hold markup passes through EscapeXml, while fixed values, tokens and transaction ids go in
 * unchanged. Timestamps come from the system clock in UTC, except in LargeStatusAnswerPiece, whose
 * pieces use fixed values.
 */
#include "Answers.h"

#include <chrono>
#include <ctime>

namespace navmock {
namespace {

constexpr const char* kApi3 = "http://schemas.nav.gov.hu/OSA/3.0/api";
constexpr const char* kCommon = "http://schemas.nav.gov.hu/NTCA/1.0/common";
constexpr const char* kBase3 = "http://schemas.nav.gov.hu/OSA/3.0/base";
constexpr const char* kData3 = "http://schemas.nav.gov.hu/OSA/3.0/data";
constexpr const char* kApi2 = "http://schemas.nav.gov.hu/OSA/2.0/api";
constexpr const char* kApi1 = "http://schemas.nav.gov.hu/OSA/1.0/api";

// How one answer writes its names.
struct Shape {
  // Full root tag name, with its prefix when the root sits in a prefixed namespace; Document uses
  // it for both the opening and the closing tag.
  std::string root;
  std::string declarations;
  std::string common;  // prefix of header and result elements
  std::string api;     // prefix of the operation's own elements
  std::string base;    // prefix of the base types (tax number parts)
};

// V1_1 and V2_0 put everything in one default namespace with no prefixes. V3_0 declares the api,
// common, base and data namespaces. Layout A makes api the default and gives header and result the
// ns2: prefix. Layout B swaps them, so the root and operation elements get ns2: and header and
// result go unprefixed. The base prefix ns3: is the same in both layouts.
Shape ShapeFor(Family family, Layout layout, const std::string& rootName) {
  std::string v3extra = std::string(" xmlns:ns3=\"") + kBase3 + "\" xmlns:ns4=\"" + kData3 + "\"";
  switch (family) {
    case Family::V1_1:
      return {rootName, std::string(" xmlns=\"") + kApi1 + "\"", "", "", ""};
    case Family::V2_0:
      return {rootName, std::string(" xmlns=\"") + kApi2 + "\"", "", "", ""};
    case Family::V3_0:
      if (layout == Layout::A) {
        return {rootName,
                std::string(" xmlns=\"") + kApi3 + "\" xmlns:ns2=\"" + kCommon + "\"" + v3extra,
                "ns2:", "", "ns3:"};
      }
      return {"ns2:" + rootName,
              std::string(" xmlns=\"") + kCommon + "\" xmlns:ns2=\"" + kApi3 + "\"" + v3extra, "",
              "ns2:", "ns3:"};
  }
  // Reached only for a Family value outside the switch; the empty Shape gives a document with an
  // empty root name.
  return {};
}

// Content goes in as given, so callers escape text themselves; names already carry their prefix.
std::string Element(const std::string& name, const std::string& content) {
  return "<" + name + ">" + content + "</" + name + ">";
}

// Seconds and milliseconds come from the same clock reading, so the fraction belongs to that
// second; the text has the form YYYY-MM-DDThh:mm:ss.mmmZ, and a reading ending in 1234 ms gives
// .234. gmtime_r is the POSIX conversion to UTC.
std::string TimestampNow() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  return text;
}

// The default timestamp is read anew at every call. requestVersion echoes the request's version
// when it has one, else the family's own; headerVersion is always 1.0.
std::string Header(const Shape& s, const HeaderEcho& echo, Family family,
                   const std::string& timestamp = TimestampNow()) {
  const char* defaultVersion = family == Family::V3_0   ? "3.0"
                               : family == Family::V2_0 ? "2.0"
                                                        : "1.1";
  std::string version = echo.requestVersion.empty() ? defaultVersion : echo.requestVersion;
  return Element(s.common + "header", Element(s.common + "requestId", EscapeXml(echo.requestId)) +
                                          Element(s.common + "timestamp", timestamp) +
                                          Element(s.common + "requestVersion", EscapeXml(version)) +
                                          Element(s.common + "headerVersion", "1.0"));
}

// funcCode is always written, even when empty; errorCode and message appear only when set, in that
// order.
std::string ResultElement(const Shape& s, const Result& r) {
  std::string inner = Element(s.common + "funcCode", EscapeXml(r.funcCode));
  if (!r.errorCode.empty()) inner += Element(s.common + "errorCode", EscapeXml(r.errorCode));
  if (!r.message.empty()) inner += Element(s.common + "message", EscapeXml(r.message));
  return Element(s.common + "result", inner);
}

// Puts the XML declaration and a newline first and closes the root with the same prefixed name it
// opened with.
std::string Document(const Shape& s, const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<" + s.root +
         s.declarations + ">" + inner + "</" + s.root + ">\n";
}

// Each child is omitted when its field is empty, yet the wrapping element is written even if all
// three are empty. childPrefix is passed apart from the element's own prefix because the two
// message kinds place their children in different namespaces.
std::string Validation(const std::string& elementName, const std::string& childPrefix,
                       const ValidationMessage& m) {
  std::string inner;
  if (!m.validationResultCode.empty()) {
    inner += Element(childPrefix + "validationResultCode", EscapeXml(m.validationResultCode));
  }
  if (!m.validationErrorCode.empty()) {
    inner += Element(childPrefix + "validationErrorCode", EscapeXml(m.validationErrorCode));
  }
  if (!m.message.empty()) inner += Element(childPrefix + "message", EscapeXml(m.message));
  return Element(elementName, inner);
}

}  // namespace

// Replaces &, <, > and " with entities byte by byte; apostrophes and all other bytes, UTF-8
// sequences included, pass unchanged, so a<b&c becomes a&lt;b&amp;c.
std::string EscapeXml(const std::string& text) {
  std::string out;
  out.reserve(text.size());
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

// Uses Layout A. The token is inserted unescaped, and validity start and end both hold the current
// time, each read separately, so they can differ by a millisecond.
std::string TokenExchangeAnswer(Family family, const HeaderEcho& echo, const Result& r,
                                const std::string& encodedToken) {
  Shape s = ShapeFor(family, Layout::A, "TokenExchangeResponse");
  return Document(s, Header(s, echo, family) + ResultElement(s, r) +
                         Element(s.api + "encodedExchangeToken", encodedToken) +
                         Element(s.api + "tokenValidityFrom", TimestampNow()) +
                         Element(s.api + "tokenValidityTo", TimestampNow()));
}

// Layout A; the transactionId element is left out when the id is empty.
std::string ManageInvoiceAnswer(Family family, const HeaderEcho& echo, const Result& r,
                                const std::string& transactionId) {
  Shape s = ShapeFor(family, Layout::A, "ManageInvoiceResponse");
  std::string inner = Header(s, echo, family) + ResultElement(s, r);
  if (!transactionId.empty()) inner += Element(s.api + "transactionId", transactionId);
  return Document(s, inner);
}

// V1_1 uses its own root name, and both root names use Layout B. Each result gets its index and
// status, then its technical and then its business messages, and outside V1_1 a
// compressedContentIndicator of false.
std::string ProcessingStatusAnswer(Family family, const HeaderEcho& echo, const Result& r,
                                   const std::vector<ProcessingResult>& results,
                                   const std::string& annulmentVerificationStatus) {
  Shape s = ShapeFor(
      family, Layout::B,
      family == Family::V1_1 ? "QueryInvoiceStatusResponse" : "QueryTransactionStatusResponse");
  std::string list;
  for (const ProcessingResult& p : results) {
    std::string inner = Element(s.api + "index", std::to_string(p.index)) +
                        Element(s.api + "invoiceStatus", EscapeXml(p.invoiceStatus));
    // Technical messages are of a common type, so their children carry the
    // common prefix; business messages are api types throughout.
    for (const ValidationMessage& m : p.technical) {
      inner += Validation(s.api + "technicalValidationMessages", s.common, m);
    }
    for (const ValidationMessage& m : p.business) {
      inner += Validation(s.api + "businessValidationMessages", s.api, m);
    }
    if (family != Family::V1_1) inner += Element(s.api + "compressedContentIndicator", "false");
    list += Element(s.api + "processingResult", inner);
  }
  // originalRequestVersion and any annulmentData go into the same list string, so they are written
  // only when there is at least one result; the version defaults to 3.0 when the request gave
  // none.
  if (family != Family::V1_1) {
    list += Element(s.api + "originalRequestVersion",
                    EscapeXml(echo.requestVersion.empty() ? "3.0" : echo.requestVersion));
    // An empty status leaves annulmentData out; otherwise its decision date and user are fixed.
    if (!annulmentVerificationStatus.empty()) {
      list += Element(s.api + "annulmentData",
                      Element(s.api + "annulmentVerificationStatus", annulmentVerificationStatus) +
                          Element(s.api + "annulmentDecisionDate", "2026-12-12T10:11:12.000Z") +
                          Element(s.api + "annulmentDecisionUser", "NAV"));
    }
  }
  return Document(s, Header(s, echo, family) + ResultElement(s, r) +
                         (results.empty() ? "" : Element(s.api + "processingResults", list)));
}

// Pieces joined in the order 0, 1, ..., results + 1 form one V3_0 Layout B status document. Piece
// 0 runs up to and including the opening processingResults tag. Pieces 1 to results are one
// processingResult each, indexed by the piece number. Any larger piece closes the list and the
// root. With fixed header values, the same arguments always yield the same bytes.
std::string LargeStatusAnswerPiece(std::size_t piece, std::size_t results,
                                   std::size_t requestBytes) {
  Shape s = ShapeFor(Family::V3_0, Layout::B, "QueryTransactionStatusResponse");
  if (piece == 0) {
    // An '@' marks where the results go and only the text before it is kept; this needs no '@'
    // earlier in the text, which holds for the fixed header and the empty result.
    std::string whole =
        Document(s, Header(s, {"RID0000000000000000000001", "3.0"}, Family::V3_0,
                           "2026-12-12T10:11:12.000Z") +
                        ResultElement(s, {}) + "@");
    return whole.substr(0, whole.find('@')) + "<" + s.api + "processingResults>";
  }
  if (piece > results) {
    // A document holding only '@' yields, after the mark, the closing root tag and the final
    // newline.
    std::string whole = Document(s, "@");
    return Element(s.api + "originalRequestVersion", "3.0") + "</" + s.api +
           "processingResults>" + whole.substr(whole.find('@') + 1);
  }
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string request(requestBytes, 'A');
  // Filler of requestBytes Base64 characters. Because 7 and 64 share no factor, any 64 consecutive
  // characters use every alphabet character once, and the piece number shifts the start: for piece
  // 1, i = 0 gives B and i = 1 gives I.
  for (std::size_t i = 0; i < requestBytes; ++i) request[i] = alphabet[(i * 7 + piece) % 64];
  return Element(s.api + "processingResult",
                 Element(s.api + "index", std::to_string(piece)) +
                     Element(s.api + "invoiceStatus", "DONE") +
                     Element(s.api + "originalRequest", request) +
                     Element(s.api + "compressedContentIndicator", "false"));
}

std::string InvoiceCheckAnswer(Family family, const HeaderEcho& echo, const Result& r,
                               bool invoiceCheckResult) {
  Shape s = ShapeFor(family, Layout::B, "QueryInvoiceCheckResponse");
  return Document(s,
                  Header(s, echo, family) + ResultElement(s, r) +
                      Element(s.api + "invoiceCheckResult", invoiceCheckResult ? "true" : "false"));
}

// With no value, infoDate, validity and data are all left out; false writes the validity without
// taxpayerData; true adds the data. Its tax number parts carry the base prefix, which is empty
// outside V3_0.
std::string TaxpayerAnswer(Family family, const HeaderEcho& echo, const Result& r,
                           std::optional<bool> taxpayerValidity) {
  Shape s = ShapeFor(family, Layout::B, "QueryTaxpayerResponse");
  std::string detail = Element(s.base + "taxpayerId", "12345678") +
                       Element(s.base + "vatCode", "2") + Element(s.base + "countyCode", "41");
  std::string data = Element(s.api + "taxpayerName", "Árvíztűrő Tükörfúrógép Kft.") +
                     Element(s.api + "taxNumberDetail", detail);
  std::string inner = Header(s, echo, family) + ResultElement(s, r);
  if (taxpayerValidity) {
    inner += Element(s.api + "infoDate", "2020-01-01T00:00:00.000Z") +
             Element(s.api + "taxpayerValidity", *taxpayerValidity ? "true" : "false");
    if (*taxpayerValidity) inner += Element(s.api + "taxpayerData", data);
  }
  return Document(s, inner);
}

std::string InvoiceDataAnswer(Family family, const HeaderEcho& echo, const Result& r) {
  Shape s = ShapeFor(family, Layout::B, "QueryInvoiceDataResponse");
  // "<InvoiceData/>" in Base64: the invoice itself does not matter here.
  std::string data = Element(s.api + "invoiceData", "PEludm9pY2VEYXRhLz4=") +
                     Element(s.api + "compressedContentIndicator", "false");
  return Document(s, Header(s, echo, family) + ResultElement(s, r) +
                         Element(s.api + "invoiceDataResult", data));
}

// Built like ManageInvoiceAnswer under its own root: Layout A, and no transactionId element when
// the id is empty.
std::string ManageAnnulmentAnswer(Family family, const HeaderEcho& echo, const Result& r,
                                  const std::string& transactionId) {
  Shape s = ShapeFor(family, Layout::A, "ManageAnnulmentResponse");
  std::string inner = Header(s, echo, family) + ResultElement(s, r);
  if (!transactionId.empty()) inner += Element(s.api + "transactionId", transactionId);
  return Document(s, inner);
}

namespace {

// Pads one-digit numbers with a zero: 5 gives 05, 12 stays 12 and 100 gives three digits.
std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// One entry of a list, numbered from 1, shaped as the service writes it.
std::string ListEntry(const Shape& s, ListKind kind, int n) {
  std::string number = "MINTA-2026/" + std::to_string(n);
  // The day cycles through 1 to 28, so it is always a valid day of the month: n = 1 gives 02, n =
  // 27 gives 28 and n = 28 wraps to 01.
  std::string insDate = "2026-12-" + TwoDigits(1 + n % 28) + "T08:30:00.000Z";
  switch (kind) {
    case ListKind::TransactionList:
      return Element(s.api + "transaction",
                     Element(s.api + "insDate", insDate) +
                         Element(s.api + "insCustomerUser", "orventoteszt01") +
                         Element(s.api + "source", "MGM") +
                         Element(s.api + "transactionId", "4Q1HKVKJ3SE7A2" + TwoDigits(n)) +
                         Element(s.api + "requestStatus", "FINISHED") +
                         Element(s.api + "technicalAnnulment", "false") +
                         Element(s.api + "originalRequestVersion", "3.0") +
                         Element(s.api + "itemCount", "1"));
    case ListKind::InvoiceDigest:
      return Element(s.api + "invoiceDigest",
                     Element(s.api + "invoiceNumber", number) +
                         Element(s.api + "invoiceOperation", "CREATE") +
                         Element(s.api + "invoiceCategory", "NORMAL") +
                         Element(s.api + "invoiceIssueDate", "2026-12-12") +
                         Element(s.api + "supplierTaxNumber", "12345678") +
                         Element(s.api + "supplierName", "Árvíztűrő Tükörfúrógép Kft.") +
                         Element(s.api + "insDate", insDate) +
                         Element(s.api + "completenessIndicator", "false"));
    // Chain entries wrap a digest and a one-line invoiceLines block; the first entry is a CREATE
    // and later ones MODIFY, with batchIndex equal to n.
    case ListKind::InvoiceChainDigest:
      return Element(s.api + "invoiceChainElement",
                     Element(s.api + "invoiceChainDigest",
                             Element(s.api + "invoiceNumber", number) +
                                 Element(s.api + "batchIndex", std::to_string(n)) +
                                 Element(s.api + "invoiceOperation", n == 1 ? "CREATE" : "MODIFY") +
                                 Element(s.api + "supplierTaxNumber", "12345678") +
                                 Element(s.api + "insDate", insDate) +
                                 Element(s.api + "originalRequestVersion", "3.0")) +
                         Element(s.api + "invoiceLines",
                                 Element(s.api + "maxLineNumber", "1") +
                                     Element(s.api + "newCreatedLines",
                                             Element(s.api + "lineNumberIntervalStart", "1") +
                                                 Element(s.api + "lineNumberIntervalEnd", "1"))));
  }
  return {};
}

}  // namespace

// Root and list element names follow the kind, in Layout A. Without a page only header and result
// are written. With a page, the current and available page numbers come first and chain digests
// add a tax number. Then come entries numbered 1 to page->entries, none when that is zero or less.
std::string ListQueryAnswer(Family family, ListKind kind, const HeaderEcho& echo, const Result& r,
                            const std::optional<ListPage>& page) {
  const char* root = kind == ListKind::TransactionList ? "QueryTransactionListResponse"
                     : kind == ListKind::InvoiceDigest ? "QueryInvoiceDigestResponse"
                                                       : "QueryInvoiceChainDigestResponse";
  const char* list = kind == ListKind::TransactionList ? "transactionListResult"
                     : kind == ListKind::InvoiceDigest ? "invoiceDigestResult"
                                                       : "invoiceChainDigestResult";
  Shape s = ShapeFor(family, Layout::A, root);
  std::string inner = Header(s, echo, family) + ResultElement(s, r);
  if (page) {
    std::string entries = Element(s.api + "currentPage", std::to_string(page->currentPage)) +
                          Element(s.api + "availablePage", std::to_string(page->availablePage));
    if (kind == ListKind::InvoiceChainDigest) {
      entries += Element(s.api + "taxNumber", "12345678");
    }
    for (int n = 1; n <= page->entries; ++n) entries += ListEntry(s, kind, n);
    inner += Element(s.api + list, entries);
  }
  return Document(s, inner);
}

// Unlike the other answers, this one takes its layout from the caller.
std::string GeneralErrorAnswer(Family family, Layout layout, const HeaderEcho& echo,
                               const Result& r) {
  Shape s = ShapeFor(family, layout, "GeneralErrorResponse");
  return Document(s, Header(s, echo, family) + ResultElement(s, r));
}

// Has no header and no result wrapper: funcCode, errorCode and message sit directly under the
// root, unprefixed, in the family's default namespace, which for V3_0 is the common one. An empty
// errorCode or message is left out, as in ResultElement.
std::string GeneralExceptionAnswer(Family family, const Result& r) {
  const char* space = family == Family::V3_0 ? kCommon : family == Family::V2_0 ? kApi2 : kApi1;
  Shape s{"GeneralExceptionResponse", std::string(" xmlns=\"") + space + "\"", "", "", ""};
  std::string inner = Element("funcCode", EscapeXml(r.funcCode));
  if (!r.errorCode.empty()) inner += Element("errorCode", EscapeXml(r.errorCode));
  if (!r.message.empty()) inner += Element("message", EscapeXml(r.message));
  return Document(s, inner);
}

}  // namespace navmock
