/*
 * Checks InterpretAnswer, which reads the answer document already parsed into
 * exchange.XMLDocument_NAV, sets five result fields of the JobState and writes a trail of log
 * lines. It throws runtime_error, whose text is compared, when a value it reads cannot be read as
 * a single text. The rows are built per answer kind, either by helpers that write the 3.0 layouts
 * A and B and the 2.0 layout, or from stored fixtures. AllCases joins them into one parameterised
 * test that compares the thrown text, the five fields and the exact lines. Two plain tests cover
 * an exchange with nothing parsed and the node-name variables left in exchange.names.
 */
#include "nav/answer/AnswerInterpretation.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

#include "core/JobState.h"
#include "core/Log.h"
#include "crypto/Base64.h"
#include "nav/answer/TokenDecoder.h"
#include "nav/service/ExchangeState.h"
#include "support/LogLines.h"
#include "support/TempFolder.h"

namespace {

using Lines = std::vector<std::string>;

// The version 3.0 api namespace used by layouts A and B.
const std::string kApi3 = "http://schemas.nav.gov.hu/OSA/3.0/api";
// The common namespace; layout A binds it to ns2, layout B makes it the default.
const std::string kCommon = "http://schemas.nav.gov.hu/NTCA/1.0/common";
// The single default namespace of the 2.0 layout.
const std::string kApi2 = "http://schemas.nav.gov.hu/OSA/2.0/api";

// Goes into job.NAVExeParameter4. Most kinds expect it back in VisszakapottAzonosito2, and
// ManageInvoice and annulment also in VisszakuldendoErtek2.
const std::string kParameter4 = "SZLA/2024/00042";
// The exchange key for every row that does not set its own; its 16 characters show as 16 stars in
// the token lines.
const std::string kKey = "a6c541OYMO0POHYS";
const std::string kEncodedToken =
    "d+kuTTIAB56CcUzDX6yjU5VCJam6RUGzH20I/S+vO5YZYBx9eTyHCtoZwY19J/eAaRSM3162pU6djWsLFr+yFA==";
// What kEncodedToken must decode to under kKey; once decoded it goes into ValaszUzenetStr.
const std::string kToken = "364b4544-ddb5-4b3d-8990-2447dcc1e1a74BP9PKDUINQ4";
// The same token, split after 44 characters by a line break, a tab and two spaces.
const std::string kWrappedToken =
    kEncodedToken.substr(0, 44) + "\r\n\t  " + kEncodedToken.substr(44);
// Set as the job's answer path; it appears in every pointer line and in kPointer.
const std::string kAnswerFile = "/home/tobrin/számlák/req42_NAV_valasz.xml";
// The value written where a technical validation value is empty: a fixed prefix followed by the
// answer path.
const std::string kPointer = "hosszú_hibaüzenet_a_válasz_xmlben_" + kAnswerFile;
// The runtime_error text expected whenever a value the interpretation reads is empty or is not
// where the read looks.
const std::string kNull = "Could not convert variant of type (Null) into type (OleStr)";

// Layout A: the root unprefixed in the api namespace, the common parts
// under "ns2".
std::string LayoutA(const std::string& kind, const std::string& body) {
  return "<" + kind + " xmlns=\"" + kApi3 + "\" xmlns:ns2=\"" + kCommon + "\">" + body + "</" +
         kind + ">";
}

// Layout B: the common namespace as default, the api parts under "ns2".
std::string LayoutB(const std::string& kind, const std::string& body) {
  // The namespaces swap roles compared with layout A, so api elements such as encodedExchangeToken
  // need the ns2 prefix and result needs none.
  return "<ns2:" + kind + " xmlns=\"" + kCommon + "\" xmlns:ns2=\"" + kApi3 + "\">" + body +
         "</ns2:" + kind + ">";
}

// Version 2.0: one default namespace, no prefixes.
std::string V2(const std::string& kind, const std::string& body) {
  // Every element of the body inherits the 2.0 api namespace.
  return "<" + kind + " xmlns=\"" + kApi2 + "\">" + body + "</" + kind + ">";
}

std::string Fixture(const std::string& name) {
  // Reads a stored sample answer from the answers folder of the test fixtures.
  return ReadFile(std::string(ORVENTO_TEST_FIXTURES) + "/answers/" + name);
}

// The five job fields an interpretation sets, compared together; the defaulted == compares them
// field by field.
struct Outcome {
  std::string ValaszFunkcioKodjaStr, ValaszUzenetStr, ValaszErrorCodeStr, VisszakapottAzonosito2,
      VisszakuldendoErtek2;
  bool operator==(const Outcome&) const = default;
};

// Labels each field when gtest prints an Outcome that did not match.
void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "{funcCode \"" << o.ValaszFunkcioKodjaStr << "\", message \"" << o.ValaszUzenetStr
       << "\", errorCode \"" << o.ValaszErrorCodeStr << "\", id2 \"" << o.VisszakapottAzonosito2
       << "\", value2 \"" << o.VisszakuldendoErtek2 << "\"}";
}

// Concatenation by value, so expected lists can be written as Kind(...) + Lines{...} +
// Summary(...).
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Lines Summary(const Outcome& o) {
  // The four lines that every interpretation ending normally writes last, in this order; a failing
  // one never reaches them, and VisszakapottAzonosito2 is not among them.
  return {"NAV szerver \"funkciókódja\" az xml fájlra: \"" + o.ValaszFunkcioKodjaStr + "\" ",
          "NAV szerver üzente: \"" + o.ValaszUzenetStr + "\" ",
          "NAV szerver hibakódja: \"" + o.ValaszErrorCodeStr + "\" ",
          "NAV szerver válasza: \"" + o.VisszakuldendoErtek2 + "\" "};
}

// The line naming the recognised answer kind; it is absent for a kind that is not handled and for
// a root name that differs in letter case.
Lines Kind(const std::string& kind) { return {"A NAV szervere \"" + kind + "\" választ küldött."}; }

// The lines of the token decoding, which has tests of its own.
Lines TokenLines(const std::string& encoded, const std::string& key, const std::string& result,
                 bool decoded) {
  // One star per key character, so a 15-character key shows 15 stars.
  const std::string stars(key.size(), '*');
  // Three lines: the encoded token with the masked key, then the Base64-decoded bytes as
  // EscapedBytes shows them, then either the decrypted text or the error text.
  return {"Token Base64 dekódolás indul. Elkod string: \"" + encoded + "\" Kulcs string: \"" +
              stars + "\" ",
          "Token Decrypt indul. Base64 string: \"" + EscapedBytes(DecodeBase64Lenient(encoded)) +
              "\" Kulcs string: \"" + stars + "\" ",
          decoded
              ? "Token dekódolás és decryptálás rendben. Visszafejtett sting: \"" + result + "\" "
              : "Token dekódolás és decryptálás hibára futott: \"" + result + "\" "};
}

// A server message set off by a line of three stars above and below.
Lines ServerMessage(const std::string& text) { return {"***", text, "***"}; }

// The decoded token may hold line breaks, which the log splits into lines;
// the expected messages go through a log of their own the same way.
Lines LoggedAs(const Lines& messages) {
  // Expected messages pass through a Log just as the real ones do, so a message with line breaks
  // is compared as the same split lines.
  Log log;
  for (const std::string& message : messages) log.add(message);
  return Messages(log);
}

// One row: the answer XML, the expected outcome and log lines, and the job inputs that vary.
struct AnswerCase {
  std::string name;
  std::string xml;
  Outcome outcome;
  Lines lines;
  std::string failure = "";  // empty when the interpretation ends normally
  // Copied into job.NAVExeParameter4; rows set it to "" to show what an empty parameter gives.
  std::string parameter4 = kParameter4;
  // The exchange key; rows with a wrong or short key make the token decryption fail.
  std::string key = kKey;
};

// Prints only the row name, so failures show which answer failed.
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

// Transaction status v2.0 with one processing result around `body`.
std::string TransactionV2(const std::string& body) {
  // Puts body inside the single processingResult, after its invoiceStatus ABORTED, under a result
  // whose funcCode is OK.
  return V2("QueryTransactionStatusResponse",
            "<header/><result><funcCode>OK</funcCode></result><processingResults>"
            "<processingResult><index>1</index><invoiceStatus>ABORTED</invoiceStatus>" +
                body + "</processingResult></processingResults>");
}

// The lines every TransactionV2 answer starts with: the kind, then result, funcCode and
// invoiceStatus found.
const Lines kTransactionStart =
    Kind("QueryTransactionStatusResponse") +
    Lines{"result csomópont megvan", "funcCode csomópont megvan", "invoiceStatus csomópont megvan"};

std::string Technical(const std::string& content) {
  return "<technicalValidationMessages>" + content + "</technicalValidationMessages>";
}

std::string Business(const std::string& content) {
  return "<businessValidationMessages>" + content + "</businessValidationMessages>";
}

// A technical message with all three children. Result code ERROR and error code SCHEMA_VIOLATION
// join as ERROR_SCHEMA_VIOLATION, and the message then adds "_Hibás séma" to give value2
// "ERROR_SCHEMA_VIOLATION_Hibás séma".
const std::string kTechnicalABC = Technical(
    "<validationResultCode>ERROR</validationResultCode>"
    "<validationErrorCode>SCHEMA_VIOLATION</validationErrorCode>"
    "<message>Hibás séma</message>");

// After each code is found, its running value is logged, and the message appears as a framed
// server line.
const Lines kTechnicalABCLines = Lines{"technicalValidationMessages csomópont megvan",
                                       "validationResultCode csomópont megvan",
                                       "validationResultCode értéke: ERROR",
                                       "validationErrorCode csomópont megvan",
                                       "validationErrorCode értéke: ERROR_SCHEMA_VIOLATION",
                                       "message csomópont megvan"} +
                                 ServerMessage("NAV szerver válasza: \"Hibás séma\" ");

// The outcome of a transaction status: funcCode OK, the invoice status as message, kParameter4 as
// id2 and the joined validation text as value2.
Outcome Transaction(const std::string& status, const std::string& value2) {
  return {"OK", status, "", kParameter4, value2};
}

std::vector<AnswerCase> TokenCases() {
  // A decoded token ends up in ValaszUzenetStr; id2 and value2 stay empty for token answers.
  const Outcome ok{"OK", kToken, "", "", ""};
  const Lines token = TokenLines(kEncodedToken, kKey, kToken, true);
  // The token element without a prefix, which the 2.0 layout places in the api namespace.
  const std::string tokenElement =
      "<encodedExchangeToken>" + kEncodedToken + "</encodedExchangeToken>";
  // A 2.0 answer with funcCode OK and the token, and the lines that find
  // them, which every decoding case shares.
  const std::string v2Token =
      V2("TokenExchangeResponse", "<result><funcCode>OK</funcCode></result>" + tokenElement);
  // For this kind the found lines end in a full stop, unlike those of the other kinds.
  const Lines v2TokenFound =
      Kind("TokenExchangeResponse") +
      Lines{"result csomópont megvan.", "funcCode csomópont megvan.", "funcCode értéke: \"OK\" ",
            "encodedExchangeToken csomópont megvan."};
  // Both 3.0 layouts and 2.0 decode the token, and the found lines show the prefix actually used.
  // A wrong 16-character key fails with "Invalid data", a 15-character key with "Invalid key
  // size", and the message keeps the encoded token. A wrapped token is logged as received but
  // decodes like the plain one. A missing result or token is logged and summarised without
  // failing. A token below a wrapper, or a funcCode in capitals, is reported as found yet reads as
  // kNull. A lower-case root or an unhandled kind gets only the summary.
  return {
      {"TokenLayoutA", Fixture("token_v3_layoutA.xml"), ok,
       Kind("TokenExchangeResponse") +
           Lines{"ns2:result csomópont megvan.", "ns2:funcCode csomópont megvan.",
                 "ns2:funcCode értéke: \"OK\" ", "encodedExchangeToken csomópont megvan."} +
           token + Summary(ok)},
      {"TokenLayoutB",
       LayoutB("TokenExchangeResponse",
               "<header/><result><funcCode>OK</funcCode></result>"
               "<ns2:encodedExchangeToken>" +
                   kEncodedToken + "</ns2:encodedExchangeToken>"),
       ok,
       Kind("TokenExchangeResponse") +
           Lines{"result csomópont megvan.", "funcCode csomópont megvan.",
                 "funcCode értéke: \"OK\" ", "ns2:encodedExchangeToken csomópont megvan."} +
           token + Summary(ok)},
      {"TokenV2", v2Token, ok, v2TokenFound + token + Summary(ok)},
      // A token that cannot be decoded ends the interpretation; the message
      // keeps the token as the answer held it.
      {"TokenWithTheWrongKeyFailsKeepingTheEncodedToken",
       v2Token,
       {"OK", kEncodedToken, "", "", ""},
       v2TokenFound + TokenLines(kEncodedToken, "3de02VIKJ21BMJBB", "Invalid data", false),
       "Invalid data",
       kParameter4,
       "3de02VIKJ21BMJBB"},
      {"TokenWithAKeyOfTheWrongSizeFails",
       v2Token,
       {"OK", kEncodedToken, "", "", ""},
       v2TokenFound + TokenLines(kEncodedToken, "3de02VIKJ21BMJB", "Invalid key size", false),
       "Invalid key size",
       kParameter4,
       "3de02VIKJ21BMJB"},
      // A formatter's line break and indentation inside the token are not
      // part of it.
      {"TokenBrokenOverLinesIsDecoded",
       V2("TokenExchangeResponse",
          "<result><funcCode>OK</funcCode></result><encodedExchangeToken>" + kWrappedToken +
              "</encodedExchangeToken>"),
       ok,
       Kind("TokenExchangeResponse") +
           Lines{"result csomópont megvan.", "funcCode csomópont megvan.",
                 "funcCode értéke: \"OK\" ", "encodedExchangeToken csomópont megvan.",
                 "Token Base64 dekódolás indul. Elkod string: \"" + kWrappedToken +
                     "\" Kulcs string: \"****************\" "} +
           Lines(token.begin() + 1, token.end()) + Summary(ok)},
      {"TokenWithoutResultOrToken",
       V2("TokenExchangeResponse", "<header/>"),
       {},
       Kind("TokenExchangeResponse") +
           Lines{"\"ns3:result\" csomópont nincs meg az xml-ben.",
                 "ns3:encodedExchangeToken csomópont nincs meg."} +
           Summary({})},
      {"TokenResultWithoutFuncCode",
       V2("TokenExchangeResponse", "<result><errorCode>X</errorCode></result>" + tokenElement),
       {"", kToken, "", "", ""},
       Kind("TokenExchangeResponse") +
           Lines{"result csomópont megvan.", "\"ns3:funcCode\" csomópont nincs meg az xml-ben.",
                 "encodedExchangeToken csomópont megvan."} +
           token + Summary({"", kToken, "", "", ""})},
      {"TokenBelowAWrapperIsReadAsNull",
       V2("TokenExchangeResponse",
          "<result><funcCode>OK</funcCode></result><wrapper>" + tokenElement + "</wrapper>"),
       {"OK", "", "", "", ""},
       Kind("TokenExchangeResponse") +
           Lines{"result csomópont megvan.", "funcCode csomópont megvan.",
                 "funcCode értéke: \"OK\" ", "encodedExchangeToken csomópont megvan."},
       kNull},
      {"FuncCodeInCapitalsIsReadAsNull",
       V2("TokenExchangeResponse", "<result><FUNCCODE>OK</FUNCCODE></result>"),
       {},
       Kind("TokenExchangeResponse") +
           Lines{"result csomópont megvan.", "funcCode csomópont megvan."},
       kNull},
      {"FuncCodeHoldingAnElement",
       LayoutA("TokenExchangeResponse",
               "<ns2:result><ns2:funcCode><ns2:code>OK</ns2:code></ns2:funcCode></ns2:result>"),
       {},
       Kind("TokenExchangeResponse") +
           Lines{"ns2:result csomópont megvan.", "ns2:funcCode csomópont megvan."},
       "Element \"ns2:funcCode\" does not contain a single text node"},
      {"KindInLowerCaseIsNotRecognised",
       V2("tokenExchangeResponse", "<result><funcCode>OK</funcCode></result>" + tokenElement),
       {},
       Summary({})},
      {"QueryInvoiceDataIsOnlySummarised",
       LayoutB("QueryInvoiceDataResponse", "<result><funcCode>OK</funcCode></result>"),
       {},
       Summary({})},
  };
}

std::vector<AnswerCase> GeneralErrorCases() {
  // The outcome all three layouts must give: funcCode, message and errorCode from result, and
  // nothing in id2 or value2.
  const Outcome signature{"ERROR", "Helytelen kérés aláírás érték", "INVALID_REQUEST_SIGNATURE", "",
                          ""};
  // Logged as each child is found, in the order funcCode, errorCode, message, before its value is
  // read.
  const Lines all =
      Kind("GeneralErrorResponse") +
      Lines{"funcCode csomópont megvan", "errorCode csomópont megvan", "message csomópont megvan"};
  // A CDATA message reads like plain text. Without result, one missing-node line comes before the
  // summary. Missing children pass silently, and only those found are logged. An empty funcCode
  // fails with kNull right after its found line. An empty message fails as well, but the funcCode
  // and errorCode already read stay in the job, so each child is found, logged and read in turn. A
  // comment inside funcCode splits its text and gives the single-text-node failure.
  return {
      {"GeneralErrorLayoutA",
       LayoutA("GeneralErrorResponse",
               "<ns2:header/><ns2:result><ns2:funcCode>ERROR</ns2:funcCode>"
               "<ns2:errorCode>INVALID_REQUEST_SIGNATURE</ns2:errorCode>"
               "<ns2:message>Helytelen kérés aláírás érték</ns2:message></ns2:result>"),
       signature, all + Summary(signature)},
      {"GeneralErrorLayoutB", Fixture("general_error_v3_layoutB.xml"), signature,
       all + Summary(signature)},
      {"GeneralErrorV2",
       V2("GeneralErrorResponse",
          "<result><funcCode>ERROR</funcCode><errorCode>INVALID_REQUEST_SIGNATURE</errorCode>"
          "<message><![CDATA[Helytelen kérés aláírás érték]]></message></result>"),
       signature, all + Summary(signature)},
      {"GeneralErrorWithoutResult",
       V2("GeneralErrorResponse", "<header/>"),
       {},
       Kind("GeneralErrorResponse") + Lines{"ns3:result csomópont nincs a válasz xml fájlban."} +
           Summary({})},
      {"GeneralErrorPassesOverMissingChildren",
       V2("GeneralErrorResponse", "<result><message>Hiba</message></result>"),
       {"", "Hiba", "", "", ""},
       Kind("GeneralErrorResponse") + Lines{"message csomópont megvan"} +
           Summary({"", "Hiba", "", "", ""})},
      {"GeneralErrorEmptyFuncCode",
       V2("GeneralErrorResponse", "<result><funcCode></funcCode></result>"),
       {},
       Kind("GeneralErrorResponse") + Lines{"funcCode csomópont megvan"},
       kNull},
      {"GeneralErrorEmptyMessageKeepsTheCodesReadBefore",
       V2("GeneralErrorResponse",
          "<result><funcCode>ERROR</funcCode><errorCode>X</errorCode><message/></result>"),
       {"ERROR", "", "X", "", ""},
       all,
       kNull},
      {"GeneralErrorFuncCodeWithAComment",
       V2("GeneralErrorResponse", "<result><funcCode>ERROR<!-- ? --></funcCode></result>"),
       {},
       Kind("GeneralErrorResponse") + Lines{"funcCode csomópont megvan"},
       "Element \"funcCode\" does not contain a single text node"},
  };
}

std::vector<AnswerCase> GeneralExceptionCases() {
  // The outcome shared by the v3, 2.0 and prefixed roots.
  const Outcome failed{"ERROR", "Nincs ilyen művelet!", "OPERATION_FAILED", "", ""};
  const Lines all =
      Kind("GeneralExceptionResponse") +
      Lines{"funcCode csomópont megvan", "errorCode csomópont megvan", "message csomópont megvan"};
  // A root with the common namespace as default, used for the v3 rows.
  auto common = [](const std::string& body) {
    return "<GeneralExceptionResponse xmlns=\"" + kCommon + "\">" + body +
           "</GeneralExceptionResponse>";
  };
  // The three children, placed directly under the root.
  const std::string children =
      "<funcCode>ERROR</funcCode><errorCode>OPERATION_FAILED</errorCode>"
      "<message>Nincs ilyen művelet!</message>";
  // The children are read from the root under any of the three namespace forms. A missing child is
  // skipped, so only errorCode is logged. An empty message fails with kNull after funcCode and
  // errorCode are stored. A funcCode wrapped in detail is still logged as found, but reading it
  // fails and every field stays empty.
  return {
      {"GeneralExceptionV3", common(children), failed, all + Summary(failed)},
      {"GeneralExceptionV2", V2("GeneralExceptionResponse", children), failed,
       all + Summary(failed)},
      {"GeneralExceptionPrefixed",
       "<ns2:GeneralExceptionResponse xmlns:ns2=\"" + kCommon +
           "\"><ns2:funcCode>ERROR</ns2:funcCode><ns2:errorCode>OPERATION_FAILED</ns2:errorCode>"
           "<ns2:message>Nincs ilyen művelet!</ns2:message></ns2:GeneralExceptionResponse>",
       failed, all + Summary(failed)},
      {"GeneralExceptionPassesOverMissingChildren",
       common("<errorCode>INVALID_REQUEST</errorCode>"),
       {"", "", "INVALID_REQUEST", "", ""},
       Kind("GeneralExceptionResponse") + Lines{"errorCode csomópont megvan"} +
           Summary({"", "", "INVALID_REQUEST", "", ""})},
      {"GeneralExceptionEmptyMessage",
       common("<funcCode>ERROR</funcCode><errorCode>OPERATION_FAILED</errorCode><message/>"),
       {"ERROR", "", "OPERATION_FAILED", "", ""},
       all,
       kNull},
      // Its children are read only directly under the document element.
      {"GeneralExceptionWithAWrappedFuncCode",
       common("<detail><funcCode>ERROR</funcCode></detail>"),
       {},
       Kind("GeneralExceptionResponse") + Lines{"funcCode csomópont megvan"},
       kNull},
  };
}

std::vector<AnswerCase> TaxpayerCases() {
  // The validity goes into ValaszUzenetStr as the text "true" or "false".
  const Outcome ok{"OK", "true", "", "", ""};
  const Outcome invalid{"ERROR", "Érvénytelen adószám", "INVALID_TAX_NUMBER", "", ""};
  const Outcome notValid{"OK", "false", "", "", ""};
  const Outcome refused{"ERROR", "", "INVALID_REQUEST", "", ""};
  // This kind logs no found lines, only the kind and the summary. Layout A reads
  // ns2:validationErrorCode but not ns2:message, so the message stays empty. With both codes
  // present, validationErrorCode wins over errorCode; with both a message and a validity, the
  // message wins. Without result, the validity is still read after a missing-result line. An empty
  // validity or an empty errorCode fails with kNull once funcCode is stored.
  return {
      {"TaxpayerLayoutB",
       LayoutB("QueryTaxpayerResponse",
               "<header/><result><funcCode>OK</funcCode></result><ns2:software/>"
               "<ns2:infoDate>2021-01-01T00:00:00.000Z</ns2:infoDate>"
               "<ns2:taxpayerValidity>true</ns2:taxpayerValidity>"),
       ok, Kind("QueryTaxpayerResponse") + Summary(ok)},
      {"TaxpayerLayoutAReadsThePrefixedMessageOnlyUnderItsPlainName",
       LayoutA("QueryTaxpayerResponse",
               "<ns2:result><ns2:funcCode>ERROR</ns2:funcCode>"
               "<ns2:validationErrorCode>INVALID_TAX_NUMBER</ns2:validationErrorCode>"
               "<ns2:message>Érvénytelen adószám</ns2:message></ns2:result>"),
       {"ERROR", "", "INVALID_TAX_NUMBER", "", ""},
       Kind("QueryTaxpayerResponse") + Summary({"ERROR", "", "INVALID_TAX_NUMBER", "", ""})},
      {"TaxpayerV2",
       V2("QueryTaxpayerResponse",
          "<result><funcCode>ERROR</funcCode>"
          "<validationErrorCode>INVALID_TAX_NUMBER</validationErrorCode>"
          "<message>Érvénytelen adószám</message></result>"),
       invalid, Kind("QueryTaxpayerResponse") + Summary(invalid)},
      {"TaxpayerWithoutResult",
       V2("QueryTaxpayerResponse", "<taxpayerValidity>true</taxpayerValidity>"),
       {"", "true", "", "", ""},
       Kind("QueryTaxpayerResponse") + Lines{"ns3:result csomópont nincs a válasz xml fájlban."} +
           Summary({"", "true", "", "", ""})},
      {"TaxpayerNotValid",
       LayoutB("QueryTaxpayerResponse",
               "<header/><result><funcCode>OK</funcCode></result>"
               "<ns2:infoDate>2021-01-01T00:00:00.000Z</ns2:infoDate>"
               "<ns2:taxpayerValidity>false</ns2:taxpayerValidity>"),
       notValid, Kind("QueryTaxpayerResponse") + Summary(notValid)},
      {"TaxpayerErrorCodeOfTheResult",
       LayoutB("QueryTaxpayerResponse",
               "<header/><result><funcCode>ERROR</funcCode>"
               "<errorCode>INVALID_REQUEST</errorCode></result>"),
       refused, Kind("QueryTaxpayerResponse") + Summary(refused)},
      {"TaxpayerValidationErrorCodeComesBeforeTheErrorCode",
       V2("QueryTaxpayerResponse",
          "<result><funcCode>ERROR</funcCode><errorCode>INVALID_REQUEST</errorCode>"
          "<validationErrorCode>INVALID_TAX_NUMBER</validationErrorCode></result>"),
       {"ERROR", "", "INVALID_TAX_NUMBER", "", ""},
       Kind("QueryTaxpayerResponse") + Summary({"ERROR", "", "INVALID_TAX_NUMBER", "", ""})},
      {"TaxpayerMessageComesBeforeTheValidity",
       V2("QueryTaxpayerResponse",
          "<result><funcCode>OK</funcCode><message>Rendben</message></result>"
          "<taxpayerValidity>true</taxpayerValidity>"),
       {"OK", "Rendben", "", "", ""},
       Kind("QueryTaxpayerResponse") + Summary({"OK", "Rendben", "", "", ""})},
      {"TaxpayerEmptyValidity",
       V2("QueryTaxpayerResponse", "<result><funcCode>OK</funcCode></result><taxpayerValidity/>"),
       {"OK", "", "", "", ""},
       Kind("QueryTaxpayerResponse"),
       kNull},
      {"TaxpayerEmptyErrorCode",
       V2("QueryTaxpayerResponse", "<result><funcCode>ERROR</funcCode><errorCode/></result>"),
       {"ERROR", "", "", "", ""},
       Kind("QueryTaxpayerResponse"),
       kNull},
  };
}

std::vector<AnswerCase> ManageInvoiceCases() {
  // ManageInvoice puts the transactionId in the message and kParameter4 in both id2 and value2.
  const Outcome ok{"OK", "3F2JQ0KDCXO3AGWQ", "", kParameter4, kParameter4};
  // Without a transactionId the message is empty, but both copies of the parameter remain.
  const Outcome noId{"OK", "", "", kParameter4, kParameter4};
  // All three layouts read the transactionId, and its absence is logged and summarised. An empty
  // parameter4 leaves id2 and value2 empty, and an empty transactionId fails with kNull. funcCode
  // must be a direct child of result and share result's namespace: nested deeper, or in the api
  // namespace under ns2:result, it fails with kNull before anything is stored. The namespaces are
  // compared without letter case, so urn:nav:COMMON and urn:nav:common match.
  return {
      {"ManageInvoiceLayoutA", Fixture("manage_invoice_v3_layoutA.xml"), ok,
       Kind("ManageInvoiceResponse") + Summary(ok)},
      {"ManageInvoiceLayoutB",
       LayoutB("ManageInvoiceResponse",
               "<header/><result><funcCode>OK</funcCode></result>"
               "<ns2:transactionId>3F2JQ0KDCXO3AGWQ</ns2:transactionId>"),
       ok, Kind("ManageInvoiceResponse") + Summary(ok)},
      {"ManageInvoiceV2",
       V2("ManageInvoiceResponse",
          "<result><funcCode>OK</funcCode></result>"
          "<transactionId>3F2JQ0KDCXO3AGWQ</transactionId>"),
       ok, Kind("ManageInvoiceResponse") + Summary(ok)},
      {"ManageInvoiceWithoutTransactionId",
       V2("ManageInvoiceResponse", "<result><funcCode>OK</funcCode></result>"), noId,
       Kind("ManageInvoiceResponse") +
           Lines{"ns3:transactionId csomópont nincs a válasz xml fájlban."} + Summary(noId)},
      {"ManageInvoiceWithoutTransactionIdOrParameter",
       V2("ManageInvoiceResponse", "<result><funcCode>OK</funcCode></result>"),
       {"OK", "", "", "", ""},
       Kind("ManageInvoiceResponse") +
           Lines{"ns3:transactionId csomópont nincs a válasz xml fájlban."} +
           Summary({"OK", "", "", "", ""}),
       "",
       ""},
      {"ManageInvoiceEmptyTransactionId",
       V2("ManageInvoiceResponse", "<result><funcCode>OK</funcCode></result><transactionId/>"),
       {"OK", "", "", "", ""},
       Kind("ManageInvoiceResponse"),
       kNull},
      {"FuncCodeBelowAnotherElementIsReadAsNull",
       V2("ManageInvoiceResponse",
          "<result><inner><funcCode>OK</funcCode></inner></result><transactionId>T</"
          "transactionId>"),
       {},
       Kind("ManageInvoiceResponse"),
       kNull},
      {"FuncCodeOutsideTheNamespaceOfItsResultIsReadAsNull",
       LayoutA("ManageInvoiceResponse", "<ns2:result><funcCode>OK</funcCode></ns2:result>"),
       {},
       Kind("ManageInvoiceResponse"),
       kNull},
      {"NamespacesCompareWithoutLetterCase",
       V2("ManageInvoiceResponse",
          "<ns2:result xmlns:ns2=\"urn:nav:COMMON\">"
          "<ns3:funcCode xmlns:ns3=\"urn:nav:common\">OK</ns3:funcCode></ns2:result>"
          "<transactionId>3F2JQ0KDCXO3AGWQ</transactionId>"),
       ok, Kind("ManageInvoiceResponse") + Summary(ok)},
  };
}

std::vector<AnswerCase> InvoiceCheckAndStatusCases() {
  // One processingResult with status DONE and a business message carrying code W1 and a text.
  const std::string results =
      "<processingResults><processingResult><index>1</index><invoiceStatus>DONE</invoiceStatus>" +
      Business(
          "<validationResultCode>WARN</validationResultCode>"
          "<validationErrorCode>W1</validationErrorCode><message>Figyelmeztetés</message>") +
      "</processingResult></processingResults>";
  // For these kinds value2 is the business message text alone, without its code, and the status
  // becomes the message.
  const Outcome checked{"OK", "DONE", "", kParameter4, "Figyelmeztetés"};
  // Only the status kind logs result and funcCode as found; the check kind does not.
  const Lines statusStart = Kind("QueryInvoiceStatusResponse") +
                            Lines{"result csomópont megvan", "funcCode csomópont megvan"};
  // A check answer without processingResults logs that, then uses invoiceCheckResult (true or
  // false) as the message; with both present the status wins, and an empty check result fails with
  // kNull. Layout B finds ns2:invoiceStatus but not an ns2:message under the business messages, so
  // value2 stays empty. A status answer without processingResults keeps funcCode as the message.
  // An empty business message gives an empty value2 without failing. Without result, funcCode and
  // message stay empty, but the parameter still fills id2.
  return {
      {"InvoiceCheckV2",
       V2("QueryInvoiceCheckResponse", "<result><funcCode>OK</funcCode></result>" + results),
       checked, Kind("QueryInvoiceCheckResponse") + Summary(checked)},
      {"InvoiceCheckLayoutAWithoutProcessingResults",
       LayoutA("QueryInvoiceCheckResponse",
               "<ns2:result><ns2:funcCode>OK</ns2:funcCode></ns2:result>"
               "<invoiceCheckResult>true</invoiceCheckResult>"),
       {"OK", "true", "", kParameter4, ""},
       Kind("QueryInvoiceCheckResponse") +
           Lines{"ns3:processingResults (invoiceStatus) csomópont nincs a válasz xml fájlban.",
                 "invoiceCheckResult csomópont megvan"} +
           Summary({"OK", "true", "", kParameter4, ""})},
      {"InvoiceCheckLayoutBFalse",
       LayoutB("QueryInvoiceCheckResponse",
               "<header/><result><funcCode>OK</funcCode></result>"
               "<ns2:invoiceCheckResult>false</ns2:invoiceCheckResult>"),
       {"OK", "false", "", kParameter4, ""},
       Kind("QueryInvoiceCheckResponse") +
           Lines{"ns3:processingResults (invoiceStatus) csomópont nincs a válasz xml fájlban.",
                 "invoiceCheckResult csomópont megvan"} +
           Summary({"OK", "false", "", kParameter4, ""})},
      {"InvoiceCheckWithoutAnyResult",
       LayoutB("QueryInvoiceCheckResponse", "<header/><result><funcCode>OK</funcCode></result>"),
       {"OK", "", "", kParameter4, ""},
       Kind("QueryInvoiceCheckResponse") +
           Lines{"ns3:processingResults (invoiceStatus) csomópont nincs a válasz xml fájlban."} +
           Summary({"OK", "", "", kParameter4, ""})},
      {"InvoiceCheckStatusComesBeforeTheCheckResult",
       V2("QueryInvoiceCheckResponse", "<result><funcCode>OK</funcCode></result>" + results +
                                           "<invoiceCheckResult>true</invoiceCheckResult>"),
       checked, Kind("QueryInvoiceCheckResponse") + Summary(checked)},
      {"InvoiceCheckEmptyCheckResult",
       V2("QueryInvoiceCheckResponse",
          "<result><funcCode>OK</funcCode></result><invoiceCheckResult/>"),
       {"OK", "", "", kParameter4, ""},
       Kind("QueryInvoiceCheckResponse") +
           Lines{"ns3:processingResults (invoiceStatus) csomópont nincs a válasz xml fájlban.",
                 "invoiceCheckResult csomópont megvan"},
       kNull},
      {"InvoiceCheckLayoutBMissesThePrefixedBusinessMessage",
       LayoutB("QueryInvoiceCheckResponse",
               "<result><funcCode>OK</funcCode></result><ns2:processingResults>"
               "<ns2:processingResult><ns2:invoiceStatus>SAVED</ns2:invoiceStatus>"
               "<ns2:businessValidationMessages><ns2:message>Figyelmeztetés</ns2:message>"
               "</ns2:businessValidationMessages></ns2:processingResult></ns2:processingResults>"),
       {"OK", "SAVED", "", kParameter4, ""},
       Kind("QueryInvoiceCheckResponse") + Summary({"OK", "SAVED", "", kParameter4, ""})},
      {"InvoiceStatusV2",
       V2("QueryInvoiceStatusResponse", "<result><funcCode>OK</funcCode></result>" + results),
       checked, statusStart + Summary(checked)},
      {"InvoiceStatusLayoutA",
       LayoutA("QueryInvoiceStatusResponse",
               "<ns2:result><ns2:funcCode>OK</ns2:funcCode></ns2:result><processingResults>"
               "<processingResult><invoiceStatus>PROCESSING</invoiceStatus>"
               "<businessValidationMessages><message>Feldolgozás alatt</message>"
               "</businessValidationMessages></processingResult></processingResults>"),
       {"OK", "PROCESSING", "", kParameter4, "Feldolgozás alatt"},
       statusStart + Summary({"OK", "PROCESSING", "", kParameter4, "Feldolgozás alatt"})},
      {"InvoiceStatusLayoutBWithoutProcessingResultsKeepsTheFuncCode",
       LayoutB("QueryInvoiceStatusResponse", "<header/><result><funcCode>OK</funcCode></result>"),
       {"OK", "OK", "", kParameter4, ""},
       statusStart + Lines{"ns3:processingResults csomópont nincs a válasz xml fájlban."} +
           Summary({"OK", "OK", "", kParameter4, ""})},
      {"InvoiceStatusWithoutFuncCode",
       V2("QueryInvoiceStatusResponse",
          "<result/><processingResults><processingResult><invoiceStatus>RECEIVED</invoiceStatus>"
          "<businessValidationMessages><message/></businessValidationMessages>"
          "</processingResult></processingResults>"),
       {"", "RECEIVED", "", kParameter4, ""},
       Kind("QueryInvoiceStatusResponse") +
           Lines{"result csomópont megvan", "ns3:funcCode csomópont nincs a válasz xml fájlban."} +
           Summary({"", "RECEIVED", "", kParameter4, ""})},
      {"InvoiceStatusWithoutResult",
       V2("QueryInvoiceStatusResponse", "<processingResults/>"),
       {"", "", "", kParameter4, ""},
       Kind("QueryInvoiceStatusResponse") +
           Lines{"ns3:result csomópont nincs a válasz xml fájlban."} +
           Summary({"", "", "", kParameter4, ""})},
  };
}

// An empty invoiceStatus fails with kNull after funcCode OK has been stored as the message. A
// technical message holding an element fails with the single-text-node error after the joined
// codes are stored.
std::vector<AnswerCase> TransactionStatusCases() {
  // The path shown in the pointer lines.
  const std::string file = kAnswerFile;
  // Logged on a line of its own whenever a technical value is empty.
  const Lines pointerNote{"hosszú hibaüzenet a válasz xml-ben: " + file};
  // The business error code and message of the fixture, joined by an underscore.
  const std::string layoutBValue = "INVOICE_NUMBER_NOT_UNIQUE_A számla sorszáma nem egyedi.";
  // Technical values join the result code, the error code and the message with underscores, and
  // without a result code the value starts with the underscore. An empty result or error code puts
  // kPointer in place of the text so far, and later parts are still joined on; an empty message
  // replaces everything with kPointer. A business error code replaces the technical text with
  // code_message, a business message alone is appended, and empty business values change nothing.
  // An ns3-prefixed technical element is not found. Only the first processingResult counts.
  return {
      // The service puts the technical messages' children in the common
      // namespace below an api element, so none of them can be read and the
      // host is pointed to the answer file; the business messages then
      // replace that.
      {"TransactionStatusLayoutB", Fixture("transaction_status_v3_layoutB.xml"),
       Transaction("ABORTED", layoutBValue),
       kTransactionStart +
           Lines{"technicalValidationMessages csomópont megvan",
                 "validationResultCode csomópont megvan", "validationResultCode null érték",
                 "hosszú hibaüzenet a válasz xml-ben: " + file,
                 "validationResultCode értéke: " + kPointer, "validationErrorCode csomópont megvan",
                 "validationErrorCode null érték", "hosszú hibaüzenet a válasz xml-ben: " + file,
                 "message csomópont megvan", "message null érték"} +
           ServerMessage("NAV szerver válasza: hosszú hibaüzenet a válasz xml-ben: " + file + " ") +
           Lines{"businessValidationMessages csomópont megvan"} +
           ServerMessage("NAV szerver válasza: \"A számla sorszáma nem egyedi.\" ") +
           Summary(Transaction("ABORTED", layoutBValue))},
      {"TransactionStatusLayoutA",
       LayoutA("QueryTransactionStatusResponse",
               "<ns2:result><ns2:funcCode>OK</ns2:funcCode></ns2:result><processingResults>"
               "<processingResult><invoiceStatus>DONE</invoiceStatus></processingResult>"
               "</processingResults>"),
       Transaction("DONE", ""),
       kTransactionStart + Lines{"businessValidationMessages csomópont nincs"} +
           Summary(Transaction("DONE", ""))},
      {"TechnicalResultErrorAndMessageAreJoined", TransactionV2(kTechnicalABC),
       Transaction("ABORTED", "ERROR_SCHEMA_VIOLATION_Hibás séma"),
       kTransactionStart + kTechnicalABCLines +
           Lines{"businessValidationMessages csomópont nincs"} +
           Summary(Transaction("ABORTED", "ERROR_SCHEMA_VIOLATION_Hibás séma"))},
      {"TechnicalWithoutResultCodeStartsWithTheSeparator",
       TransactionV2(Technical("<validationErrorCode>SCHEMA_VIOLATION</validationErrorCode>"
                               "<message>Hibás séma</message>")),
       Transaction("ABORTED", "_SCHEMA_VIOLATION_Hibás séma"),
       kTransactionStart +
           Lines{"technicalValidationMessages csomópont megvan", "validationResultCode nincs",
                 "validationErrorCode csomópont megvan",
                 "validationErrorCode értéke: _SCHEMA_VIOLATION", "message csomópont megvan"} +
           ServerMessage("NAV szerver válasza: \"Hibás séma\" ") +
           Lines{"businessValidationMessages csomópont nincs"} +
           Summary(Transaction("ABORTED", "_SCHEMA_VIOLATION_Hibás séma"))},
      {"TechnicalEmptyResultCodeBecomesThePointer",
       TransactionV2(Technical("<validationResultCode/>"
                               "<validationErrorCode>SCHEMA_VIOLATION</validationErrorCode>")),
       Transaction("ABORTED", kPointer + "_SCHEMA_VIOLATION"),
       kTransactionStart +
           Lines{"technicalValidationMessages csomópont megvan",
                 "validationResultCode csomópont megvan", "validationResultCode null érték"} +
           pointerNote +
           Lines{"validationResultCode értéke: " + kPointer, "validationErrorCode csomópont megvan",
                 "validationErrorCode értéke: " + kPointer + "_SCHEMA_VIOLATION", "message nincs",
                 "businessValidationMessages csomópont nincs"} +
           Summary(Transaction("ABORTED", kPointer + "_SCHEMA_VIOLATION"))},
      {"TechnicalEmptyErrorCodeBecomesThePointer",
       TransactionV2(Technical("<validationResultCode>ERROR</validationResultCode>"
                               "<validationErrorCode></validationErrorCode>"
                               "<message>Hibás séma</message>")),
       Transaction("ABORTED", kPointer + "_Hibás séma"),
       kTransactionStart +
           Lines{"technicalValidationMessages csomópont megvan",
                 "validationResultCode csomópont megvan", "validationResultCode értéke: ERROR",
                 "validationErrorCode csomópont megvan", "validationErrorCode null érték"} +
           pointerNote + Lines{"message csomópont megvan"} +
           ServerMessage("NAV szerver válasza: \"Hibás séma\" ") +
           Lines{"businessValidationMessages csomópont nincs"} +
           Summary(Transaction("ABORTED", kPointer + "_Hibás séma"))},
      {"TechnicalEmptyMessageReplacesEverythingByThePointer",
       TransactionV2(Technical("<validationResultCode>ERROR</validationResultCode>"
                               "<validationErrorCode>SCHEMA_VIOLATION</validationErrorCode>"
                               "<message/>")),
       Transaction("ABORTED", kPointer),
       kTransactionStart +
           Lines{"technicalValidationMessages csomópont megvan",
                 "validationResultCode csomópont megvan", "validationResultCode értéke: ERROR",
                 "validationErrorCode csomópont megvan",
                 "validationErrorCode értéke: ERROR_SCHEMA_VIOLATION", "message csomópont megvan",
                 "message null érték"} +
           ServerMessage("NAV szerver válasza: hosszú hibaüzenet a válasz xml-ben: " + file + " ") +
           Lines{"businessValidationMessages csomópont nincs"} +
           Summary(Transaction("ABORTED", kPointer))},
      {"BusinessErrorCodeReplacesTheTechnicalText",
       TransactionV2(kTechnicalABC +
                     Business("<validationResultCode>ERROR</validationResultCode>"
                              "<validationErrorCode>INVOICE_NUMBER_NOT_UNIQUE</validationErrorCode>"
                              "<message>Nem egyedi</message>")),
       Transaction("ABORTED", "INVOICE_NUMBER_NOT_UNIQUE_Nem egyedi"),
       kTransactionStart + kTechnicalABCLines +
           Lines{"businessValidationMessages csomópont megvan"} +
           ServerMessage("NAV szerver válasza: \"Nem egyedi\" ") +
           Summary(Transaction("ABORTED", "INVOICE_NUMBER_NOT_UNIQUE_Nem egyedi"))},
      {"EmptyBusinessValuesLeaveTheTextAlone",
       TransactionV2(kTechnicalABC + Business("<validationErrorCode/><message></message>")),
       Transaction("ABORTED", "ERROR_SCHEMA_VIOLATION_Hibás séma"),
       kTransactionStart + kTechnicalABCLines +
           Lines{"businessValidationMessages csomópont megvan", "validationErrorCode null érték",
                 "message null érték"} +
           Summary(Transaction("ABORTED", "ERROR_SCHEMA_VIOLATION_Hibás séma"))},
      {"BusinessMessageWithoutErrorCodeIsJoinedOntoTheTechnicalText",
       TransactionV2(kTechnicalABC + Business("<message>Nem egyedi</message>")),
       Transaction("ABORTED", "ERROR_SCHEMA_VIOLATION_Hibás séma_Nem egyedi"),
       kTransactionStart + kTechnicalABCLines +
           Lines{"businessValidationMessages csomópont megvan"} +
           ServerMessage("NAV szerver válasza: \"Nem egyedi\" ") +
           Summary(Transaction("ABORTED", "ERROR_SCHEMA_VIOLATION_Hibás séma_Nem egyedi"))},
      {"TechnicalUnderNs3IsNotFound",
       TransactionV2(
           "<ns3:technicalValidationMessages xmlns:ns3=\"" + kApi2 +
           "\">"
           "<ns3:validationResultCode>ERROR</ns3:validationResultCode>"
           "</ns3:technicalValidationMessages>" +
           Business("<validationErrorCode>INVOICE_NUMBER_NOT_UNIQUE</validationErrorCode>")),
       Transaction("ABORTED", "INVOICE_NUMBER_NOT_UNIQUE"),
       kTransactionStart + Lines{"businessValidationMessages csomópont megvan"} +
           Summary(Transaction("ABORTED", "INVOICE_NUMBER_NOT_UNIQUE"))},
      {"OnlyTheFirstProcessingResultIsRead",
       V2("QueryTransactionStatusResponse",
          "<result><funcCode>OK</funcCode></result><processingResults>"
          "<processingResult><invoiceStatus>RECEIVED</invoiceStatus></processingResult>"
          "<processingResult><invoiceStatus>ABORTED</invoiceStatus>" +
              kTechnicalABC + "</processingResult></processingResults>"),
       Transaction("RECEIVED", ""),
       kTransactionStart + Lines{"businessValidationMessages csomópont nincs"} +
           Summary(Transaction("RECEIVED", ""))},
      {"TransactionStatusWithoutProcessingResults",
       V2("QueryTransactionStatusResponse", "<result><funcCode>OK</funcCode></result>"),
       Transaction("OK", ""),
       Kind("QueryTransactionStatusResponse") +
           Lines{"result csomópont megvan", "funcCode csomópont megvan",
                 "ns3:processingResults csomópont nincs a válasz xml fájlban."} +
           Summary(Transaction("OK", ""))},
      {"ProcessingResultsWithoutAProcessingResult",
       V2("QueryTransactionStatusResponse",
          "<result><funcCode>OK</funcCode></result><processingResults>"
          "<originalRequestVersion>2.0</originalRequestVersion></processingResults>"),
       Transaction("OK", ""),
       Kind("QueryTransactionStatusResponse") +
           Lines{"result csomópont megvan", "funcCode csomópont megvan"} +
           Summary(Transaction("OK", ""))},
      {"EmptyInvoiceStatusKeepsTheFuncCode",
       V2("QueryTransactionStatusResponse",
          "<result><funcCode>OK</funcCode></result><processingResults><processingResult>"
          "<invoiceStatus/></processingResult></processingResults>"),
       Transaction("OK", ""), kTransactionStart, kNull},
      {"TechnicalMessageHoldingAnElement",
       TransactionV2(Technical("<validationResultCode>ERROR</validationResultCode>"
                               "<validationErrorCode>SCHEMA_VIOLATION</validationErrorCode>"
                               "<message>Hibás <b>séma</b></message>")),
       Transaction("ABORTED", "ERROR_SCHEMA_VIOLATION"),
       kTransactionStart +
           Lines{"technicalValidationMessages csomópont megvan",
                 "validationResultCode csomópont megvan", "validationResultCode értéke: ERROR",
                 "validationErrorCode csomópont megvan",
                 "validationErrorCode értéke: ERROR_SCHEMA_VIOLATION", "message csomópont megvan"},
       "Element \"message\" does not contain a single text node"},
  };
}

// Layout A of the list answers: the api namespace as default, header and
// result under "ns2" (common).
std::string ListA(const std::string& kind, const std::string& list, const std::string& content) {
  // A list answer in layout A: the list element has no prefix, so it and its children are in the
  // api namespace.
  return LayoutA(kind, "<ns2:header/><ns2:result><ns2:funcCode>OK</ns2:funcCode></ns2:result><" +
                           list + ">" + content + "</" + list + ">");
}

// Concatenates times copies of text; zero or fewer gives an empty string.
std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// One complete transaction entry for the lists to count.
const std::string kTransaction =
    "<transaction><insDate>2026-12-12T08:30:00.000Z</insDate>"
    "<transactionId>4Q1HKVKJ3SE7A2RE</transactionId><requestStatus>FINISHED</requestStatus>"
    "</transaction>";

std::vector<AnswerCase> LaterOperationCases() {
  // An annulment fills the fields the same way ManageInvoice does.
  const Outcome annulled{"OK", "3F2JQ0KDCXO3AGWQ", "", kParameter4, kParameter4};
  // List kinds put the entry count in the message and currentPage/availablePage in value2, for
  // example 1/3.
  auto list = [](const std::string& count, const std::string& pages) {
    return Outcome{"OK", count, "", kParameter4, pages};
  };
  // A refused annulment logs the missing transactionId but keeps both copies of the parameter.
  // Entries are counted among the list's direct children in its own namespace: three give 3 and
  // 1/3, none give 0 and 1/0. A missing list leaves message and value2 empty, and a missing
  // availablePage empties value2. An empty currentPage fails with kNull after the count 0 is
  // stored. Without result, the list is still read. Digest lists count invoiceDigest or
  // invoiceChainElement entries, not taxNumber.
  return {
      {"ManageAnnulmentLayoutA",
       LayoutA("ManageAnnulmentResponse",
               "<ns2:header/><ns2:result><ns2:funcCode>OK</ns2:funcCode></ns2:result>"
               "<transactionId>3F2JQ0KDCXO3AGWQ</transactionId>"),
       annulled, Kind("ManageAnnulmentResponse") + Summary(annulled)},
      {"ManageAnnulmentV2",
       V2("ManageAnnulmentResponse",
          "<result><funcCode>OK</funcCode></result>"
          "<transactionId>3F2JQ0KDCXO3AGWQ</transactionId>"),
       annulled, Kind("ManageAnnulmentResponse") + Summary(annulled)},
      {"ManageAnnulmentRefused",
       V2("ManageAnnulmentResponse",
          "<result><funcCode>ERROR</funcCode><errorCode>INVALID_OPERATION</errorCode></result>"),
       {"ERROR", "", "", kParameter4, kParameter4},
       Kind("ManageAnnulmentResponse") +
           Lines{"ns3:transactionId csomópont nincs a válasz xml fájlban."} +
           Summary({"ERROR", "", "", kParameter4, kParameter4})},
      {"TransactionListOfThree",
       ListA("QueryTransactionListResponse", "transactionListResult",
             "<currentPage>1</currentPage><availablePage>3</availablePage>" +
                 Repeat(kTransaction, 3)),
       list("3", "1/3"), Kind("QueryTransactionListResponse") + Summary(list("3", "1/3"))},
      {"TransactionListEmpty",
       ListA("QueryTransactionListResponse", "transactionListResult",
             "<currentPage>1</currentPage><availablePage>0</availablePage>"),
       list("0", "1/0"), Kind("QueryTransactionListResponse") + Summary(list("0", "1/0"))},
      {"TransactionListLayoutB",
       LayoutB("QueryTransactionListResponse",
               "<header/><result><funcCode>OK</funcCode></result><ns2:transactionListResult>"
               "<ns2:currentPage>2</ns2:currentPage><ns2:availablePage>2</ns2:availablePage>"
               "<ns2:transaction/><ns2:transaction/></ns2:transactionListResult>"),
       list("2", "2/2"), Kind("QueryTransactionListResponse") + Summary(list("2", "2/2"))},
      // Entries are the list's own direct children: a transaction of another
      // namespace or one inside an entry is no entry.
      {"TransactionListCountsOnlyItsOwnEntries",
       ListA("QueryTransactionListResponse", "transactionListResult",
             "<currentPage>1</currentPage><availablePage>1</availablePage>"
             "<transaction><transaction/></transaction><ns2:transaction/>"),
       list("1", "1/1"), Kind("QueryTransactionListResponse") + Summary(list("1", "1/1"))},
      {"TransactionListWithoutItsList",
       V2("QueryTransactionListResponse", "<result><funcCode>ERROR</funcCode></result>"),
       {"ERROR", "", "", kParameter4, ""},
       Kind("QueryTransactionListResponse") +
           Lines{"ns3:transactionListResult csomópont nincs a válasz xml fájlban."} +
           Summary({"ERROR", "", "", kParameter4, ""})},
      {"TransactionListWithoutPages",
       V2("QueryTransactionListResponse",
          "<result><funcCode>OK</funcCode></result><transactionListResult>" + kTransaction +
              "<currentPage>1</currentPage></transactionListResult>"),
       list("1", ""),
       Kind("QueryTransactionListResponse") +
           Lines{"ns3:availablePage csomópont nincs a válasz xml fájlban."} +
           Summary(list("1", ""))},
      {"TransactionListEmptyPage",
       V2("QueryTransactionListResponse",
          "<result><funcCode>OK</funcCode></result><transactionListResult>"
          "<currentPage/><availablePage>1</availablePage></transactionListResult>"),
       {"OK", "0", "", kParameter4, ""},
       Kind("QueryTransactionListResponse"),
       kNull},
      {"TransactionListWithoutResult",
       V2("QueryTransactionListResponse",
          "<transactionListResult><currentPage>1</currentPage><availablePage>1</availablePage>"
          "</transactionListResult>"),
       {"", "0", "", kParameter4, "1/1"},
       Kind("QueryTransactionListResponse") +
           Lines{"ns3:result csomópont nincs a válasz xml fájlban."} +
           Summary({"", "0", "", kParameter4, "1/1"})},
      {"InvoiceDigestV2",
       V2("QueryInvoiceDigestResponse",
          "<result><funcCode>OK</funcCode></result><invoiceDigestResult>"
          "<currentPage>1</currentPage><availablePage>4</availablePage>" +
              Repeat("<invoiceDigest><invoiceNumber>A/1</invoiceNumber>"
                     "<invoiceOperation>CREATE</invoiceOperation></invoiceDigest>",
                     2) +
              "</invoiceDigestResult>"),
       list("2", "1/4"), Kind("QueryInvoiceDigestResponse") + Summary(list("2", "1/4"))},
      {"InvoiceChainDigestLayoutA",
       ListA("QueryInvoiceChainDigestResponse", "invoiceChainDigestResult",
             "<currentPage>1</currentPage><availablePage>1</availablePage>"
             "<taxNumber>12345678</taxNumber>" +
                 Repeat("<invoiceChainElement><invoiceChainDigest><invoiceNumber>A/1"
                        "</invoiceNumber></invoiceChainDigest></invoiceChainElement>",
                        2)),
       list("2", "1/1"), Kind("QueryInvoiceChainDigestResponse") + Summary(list("2", "1/1"))},
      {"InvoiceChainDigestWithoutParameter4",
       V2("QueryInvoiceChainDigestResponse",
          "<result><funcCode>OK</funcCode></result><invoiceChainDigestResult>"
          "<currentPage>1</currentPage><availablePage>0</availablePage>"
          "</invoiceChainDigestResult>"),
       {"OK", "0", "", "", "1/0"},
       Kind("QueryInvoiceChainDigestResponse") + Summary({"OK", "0", "", "", "1/0"}),
       "",
       ""},
  };
}

// Calls each group's builder once and moves its rows into one list for the parameterised test.
std::vector<AnswerCase> AllCases() {
  std::vector<AnswerCase> cases;
  for (auto group :
       {TokenCases, GeneralErrorCases, GeneralExceptionCases, TaxpayerCases, ManageInvoiceCases,
        InvoiceCheckAndStatusCases, TransactionStatusCases, LaterOperationCases}) {
    for (AnswerCase& c : group()) cases.push_back(std::move(c));
  }
  return cases;
}

class InterpretAnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(InterpretAnswerTest, GivesTheOutcomeAndTheLogLines) {
  const AnswerCase& c = GetParam();
  JobState job;
  // The inputs the rows vary; the answer path fixes the text of kPointer.
  job.NAVExeParameter4 = c.parameter4;
  job.NAVOnlineXMLcserekulcs = c.key;
  job.VisszakapottXmlFajlElerese = kAnswerFile;
  ExchangeState exchange;
  // The answer is parsed as UTF-8 straight into the exchange, so no answer file is needed.
  exchange.XMLDocument_NAV = XmlDocument::parseUtf8(c.xml);
  Log log;

  // Stays empty when InterpretAnswer returns normally, which matches a row's default failure.
  std::string failure;
  try {
    InterpretAnswer(job, exchange, log);
  } catch (const std::runtime_error& error) {
    failure = error.what();
  }

  EXPECT_EQ(failure, c.failure);
  EXPECT_EQ((Outcome{job.ValaszFunkcioKodjaStr, job.ValaszUzenetStr, job.ValaszErrorCodeStr,
                     job.VisszakapottAzonosito2, job.VisszakuldendoErtek2}),
            c.outcome);
  // The real log lines are compared with the expected ones after both are split the same way.
  EXPECT_EQ(Messages(log), LoggedAs(c.lines));
}

// Row names become test names, so each has to be unique and usable as a gtest name.
INSTANTIATE_TEST_SUITE_P(Answers, InterpretAnswerTest, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<AnswerCase>& info) {
                           return info.param.name;
                         });

// With no answer parsed into the exchange, only the four summary lines are written, all with empty
// values.
TEST(InterpretAnswer, AnEmptyAnswerDocumentIsOnlySummarised) {
  JobState job;
  ExchangeState exchange;
  Log log;
  InterpretAnswer(job, exchange, log);
  EXPECT_EQ(Messages(log), Summary({}));
}

// After a layout B transaction status, each name variable holds the spelling last tried: plain for
// result, funcCode and validationResultCode, and ns2-prefixed for the others.
TEST(InterpretAnswer, LeavesTheNameVariablesHoldingTheNamesLastTried) {
  JobState job;
  job.VisszakapottXmlFajlElerese = kAnswerFile;
  ExchangeState exchange;
  exchange.XMLDocument_NAV = XmlDocument::parseUtf8(Fixture("transaction_status_v3_layoutB.xml"));
  Log log;
  InterpretAnswer(job, exchange, log);
  const NodeNames& names = exchange.names;
  EXPECT_EQ(names.var_result_node_name, "result");
  EXPECT_EQ(names.var_funcCode_node_name, "funcCode");
  EXPECT_EQ(names.var_processingResults_node_name, "ns2:processingResults");
  EXPECT_EQ(names.var_processingResult_node_name, "ns2:processingResult");
  EXPECT_EQ(names.var_invoiceStatus_node_name, "ns2:invoiceStatus");
  EXPECT_EQ(names.var_technicalValidationMessages_node_name, "ns2:technicalValidationMessages");
  EXPECT_EQ(names.var_validationResultCode_node_name, "validationResultCode");
  EXPECT_EQ(names.var_businessValidationMessages_node_name, "ns2:businessValidationMessages");
  EXPECT_EQ(names.var_validationErrorCode_node_name, "ns2:validationErrorCode");
  EXPECT_EQ(names.var_message_node_name, "ns2:message");
}

}  // namespace
