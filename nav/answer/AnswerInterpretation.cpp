#include "nav/answer/AnswerInterpretation.h"

#include <utility>

#include "core/JobState.h"
#include "core/Log.h"
#include "nav/answer/AnswerLookup.h"
#include "nav/answer/AnswerResults.h"
#include "nav/service/ExchangeState.h"
#include "xml/XmlText.h"

namespace {

const std::string kResultMissing = " csomópont nincs a válasz xml fájlban.";

// A value is stored the moment it is read; a null one ends the
// interpretation.
std::string ReadValue(const xmlNode* parent, const std::string& name) {
  return StoreValue(ChildNodeValue(parent, name));
}

void LogAnswerKind(Log& log, const std::string& kind) {
  log.add("A NAV szervere \"" + kind + "\" választ küldött.");
}

void ReadTokenExchangeResult(xmlNode* root, JobState& job, NodeNames& names, Log& log) {
  xmlNode* result = FindNodeWithPrefixes(root, "result", names.var_result_node_name);
  if (result == nullptr) {
    log.add("\"" + names.var_result_node_name + "\" csomópont nincs meg az xml-ben.");
    return;
  }
  log.add(names.var_result_node_name + " csomópont megvan.");
  std::string& funcCode = names.var_funcCode_node_name;
  if (FindNodeWithPrefixes(result, "funcCode", funcCode) == nullptr) {
    log.add("\"" + funcCode + "\" csomópont nincs meg az xml-ben.");
    return;
  }
  log.add(funcCode + " csomópont megvan.");
  job.ValaszFunkcioKodjaStr = ReadValue(result, funcCode);
  log.add(funcCode + " értéke: \"" + job.ValaszFunkcioKodjaStr + "\" ");
}

// The result element of every kind but the token exchange, whose lines
// differ.
xmlNode* FindResult(xmlNode* root, NodeNames& names, Log& log) {
  xmlNode* result = FindNodeWithPrefixes(root, "result", names.var_result_node_name);
  if (result == nullptr) log.add(names.var_result_node_name + kResultMissing);
  return result;
}

// GeneralErrorResponse: the three children of its result element.
// GeneralExceptionResponse: the same three as children of the document
// element itself, which has no result.
void ReadErrorGroup(xmlNode* parent, JobState& job, NodeNames& names, Log& log) {
  if (FindNodeWithPrefixes(parent, "funcCode", names.var_funcCode_node_name)) {
    log.add("funcCode csomópont megvan");
    job.ValaszFunkcioKodjaStr = ReadValue(parent, names.var_funcCode_node_name);
  }
  if (FindNodeWithPrefixes(parent, "errorCode", names.var_errorCode_node_name)) {
    log.add("errorCode csomópont megvan");
    job.ValaszErrorCodeStr = ReadValue(parent, names.var_errorCode_node_name);
  }
  if (FindNodeWithPrefixes(parent, "message", names.var_message_node_name)) {
    log.add("message csomópont megvan");
    job.ValaszUzenetStr = ReadValue(parent, names.var_message_node_name);
  }
}

// ManageInvoiceResponse, QueryInvoiceCheckResponse and the kinds of the later
// operations: the function code only, without log lines.
void ReadFuncCodeQuietly(xmlNode* result, JobState& job, NodeNames& names) {
  if (FindNodeWithPrefixes(result, "funcCode", names.var_funcCode_node_name)) {
    job.ValaszFunkcioKodjaStr = ReadValue(result, names.var_funcCode_node_name);
  }
}

void ReadTaxpayerResult(xmlNode* result, JobState& job, NodeNames& names) {
  ReadFuncCodeQuietly(result, job, names);
  // Version 2.0 and later give the error code as errorCode.
  if (FindNodeWithPrefixes(result, "validationErrorCode",
                           names.var_validationErrorCode_node_name)) {
    job.ValaszErrorCodeStr = ReadValue(result, names.var_validationErrorCode_node_name);
  } else if (FindNodeWithPrefixes(result, "errorCode", names.var_errorCode_node_name)) {
    job.ValaszErrorCodeStr = ReadValue(result, names.var_errorCode_node_name);
  }
  // The taxpayer's message was only ever searched under its plain name.
  if (FindNodeOnce(result, "message", names.var_message_node_name)) {
    job.ValaszUzenetStr = ReadValue(result, names.var_message_node_name);
  }
}

// The two status answers also carry the function code as their message until
// an invoice status replaces it.
void ReadStatusResult(xmlNode* result, ProcessingAnswer kind, JobState& job, NodeNames& names,
                      Log& log) {
  log.add("result csomópont megvan");
  if (FindNodeWithPrefixes(result, "funcCode", names.var_funcCode_node_name)) {
    log.add("funcCode csomópont megvan");
    job.ValaszFunkcioKodjaStr = ReadValue(result, names.var_funcCode_node_name);
    job.ValaszUzenetStr = ReadValue(result, names.var_funcCode_node_name);
  } else if (kind == ProcessingAnswer::InvoiceStatus) {
    log.add(names.var_funcCode_node_name + kResultMissing);
  }
}

// The three query answers hand the host's own identifier back, set before
// anything of the answer is read.
void InterpretQueryAnswer(xmlNode* root, const std::string& kindName, ProcessingAnswer kind,
                          JobState& job, NodeNames& names, Log& log) {
  job.VisszakapottAzonosito2 = job.NAVExeParameter4;
  LogAnswerKind(log, kindName);
  if (xmlNode* result = FindResult(root, names, log)) {
    if (kind == ProcessingAnswer::InvoiceCheck) {
      ReadFuncCodeQuietly(result, job, names);
    } else {
      ReadStatusResult(result, kind, job, names, log);
    }
  }
  TakeProcessingResult(root, kind, job, names, log);
  if (kind == ProcessingAnswer::InvoiceCheck) TakeInvoiceCheckResult(root, job, names, log);
}

// A submission's answer (an invoice or an annulment): its function code and
// the transaction id the service gave it.
void InterpretSubmissionAnswer(xmlNode* root, const std::string& kindName, JobState& job,
                               NodeNames& names, Log& log) {
  LogAnswerKind(log, kindName);
  if (xmlNode* result = FindResult(root, names, log)) ReadFuncCodeQuietly(result, job, names);
  TakeTransactionId(root, job, names, log);
}

}  // namespace

const XmlDocument::PruneRule& AnswerShape() {
  static const XmlDocument::PruneRule kShape{
      {"funccode", "errorcode", "message", "encodedexchangetoken", "transactionid",
       "invoicestatus", "validationresultcode", "validationerrorcode", "invoicecheckresult",
       "taxpayervalidity", "currentpage", "availablepage", "annulmentverificationstatus"},
      {"result", "processingresults", "processingresult", "technicalvalidationmessages",
       "businessvalidationmessages", "annulmentdata", "transactionlistresult", "transaction",
       "invoicedigestresult", "invoicedigest", "invoicechaindigestresult",
       "invoicechainelement"}};
  return kShape;
}

bool InterpretAnswer(JobState& job, ExchangeState& exchange, Log& log) {
  const XmlDocument& answer = exchange.XMLDocument_NAV;
  NodeNames& names = exchange.names;
  bool known = false;

  // Every kind is tried, in this order; a document has one document element,
  // so in practice at most one applies.
  if (xmlNode* root = FindAnswerRoot(answer, "TokenExchangeResponse")) {
    known = true;
    LogAnswerKind(log, "TokenExchangeResponse");
    ReadTokenExchangeResult(root, job, names, log);
    TakeExchangeToken(root, job, names, log);
  }
  if (xmlNode* root = FindAnswerRoot(answer, "GeneralErrorResponse")) {
    known = true;
    LogAnswerKind(log, "GeneralErrorResponse");
    if (xmlNode* result = FindResult(root, names, log)) {
      ReadErrorGroup(result, job, names, log);
    }
  }
  // The service's answer to a malformed request or an unknown operation.
  if (xmlNode* root = FindAnswerRoot(answer, "GeneralExceptionResponse")) {
    known = true;
    LogAnswerKind(log, "GeneralExceptionResponse");
    ReadErrorGroup(root, job, names, log);
  }
  if (xmlNode* root = FindAnswerRoot(answer, "QueryTaxpayerResponse")) {
    known = true;
    LogAnswerKind(log, "QueryTaxpayerResponse");
    if (xmlNode* result = FindResult(root, names, log)) ReadTaxpayerResult(result, job, names);
    TakeTaxpayerValidity(root, job, names);
  }
  if (xmlNode* root = FindAnswerRoot(answer, "ManageInvoiceResponse")) {
    known = true;
    InterpretSubmissionAnswer(root, "ManageInvoiceResponse", job, names, log);
  }
  const std::pair<const char*, ProcessingAnswer> queries[] = {
      {"QueryInvoiceCheckResponse", ProcessingAnswer::InvoiceCheck},
      {"QueryInvoiceStatusResponse", ProcessingAnswer::InvoiceStatus},
      {"QueryTransactionStatusResponse", ProcessingAnswer::TransactionStatus},
  };
  for (const auto& [kindName, kind] : queries) {
    if (xmlNode* root = FindAnswerRoot(answer, kindName)) {
      known = true;
      InterpretQueryAnswer(root, kindName, kind, job, names, log);
    }
  }

  // The service's later operations, tried after every kind above.
  if (xmlNode* root = FindAnswerRoot(answer, "ManageAnnulmentResponse")) {
    known = true;
    InterpretSubmissionAnswer(root, "ManageAnnulmentResponse", job, names, log);
  }
  const std::pair<const char*, ListAnswer> lists[] = {
      {"QueryTransactionListResponse", ListAnswer::TransactionList},
      {"QueryInvoiceDigestResponse", ListAnswer::InvoiceDigest},
      {"QueryInvoiceChainDigestResponse", ListAnswer::InvoiceChainDigest},
  };
  for (const auto& [kindName, kind] : lists) {
    if (xmlNode* root = FindAnswerRoot(answer, kindName)) {
      known = true;
      job.VisszakapottAzonosito2 = job.NAVExeParameter4;
      LogAnswerKind(log, kindName);
      if (xmlNode* result = FindResult(root, names, log)) ReadFuncCodeQuietly(result, job, names);
      TakeListPage(root, kind, job, names, log);
    }
  }

  // Given in pieces: a value of megabytes is not copied to be logged.
  log.add({"NAV szerver \"funkciókódja\" az xml fájlra: \"", job.ValaszFunkcioKodjaStr, "\" "});
  log.add({"NAV szerver üzente: \"", job.ValaszUzenetStr, "\" "});
  log.add({"NAV szerver hibakódja: \"", job.ValaszErrorCodeStr, "\" "});
  log.add({"NAV szerver válasza: \"", job.VisszakuldendoErtek2, "\" "});
  return known;
}
