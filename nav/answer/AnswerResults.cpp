#include "nav/answer/AnswerResults.h"

#include "core/JobState.h"
#include "core/Log.h"
#include "core/TextHelpers.h"
#include "nav/answer/AnswerLookup.h"
#include "nav/answer/TokenDecoder.h"
#include "nav/service/NodeNames.h"
#include "xml/XmlText.h"

namespace {

// Points the host to the saved answer file when a validation value cannot be
// read from the answer itself.
std::string LongMessagePointer(const JobState& job) {
  return "hosszú_hibaüzenet_a_válasz_xmlben_" + job.VisszakapottXmlFajlElerese;
}

// The text is given in pieces: a message of megabytes is not copied to be
// logged.
void LogServerMessage(Log& log, std::initializer_list<std::string_view> text) {
  log.add("***");
  log.add(text);
  log.add("***");
}

// Short form read by the invoice check and invoice status answers: only a
// business message under its plain name, without log lines.
void TakeBusinessMessage(xmlNode* processingResult, JobState& job, NodeNames& names) {
  xmlNode* business = FindNodeWithPrefixes(processingResult, "businessValidationMessages",
                                           names.var_businessValidationMessages_node_name);
  if (business == nullptr) return;
  if (FindNodeOnce(business, "message", names.var_message_node_name) == nullptr) return;
  if (auto value = ChildNodeValue(business, names.var_message_node_name)) {
    job.VisszakuldendoErtek2 = std::move(*value);
  }
}

// Composes the technical messages into the validation text: result code,
// error code and message joined by "_", or the pointer to the answer file
// where a value cannot be read.
void TakeTechnicalMessages(xmlNode* processingResult, JobState& job, NodeNames& names, Log& log) {
  std::string& name = names.var_technicalValidationMessages_node_name;
  // This one was never searched under "ns3:".
  xmlNode* technical = FindNodeOnce(processingResult, "technicalValidationMessages", name);
  if (technical == nullptr) {
    technical = FindNodeOnce(processingResult, "ns2:technicalValidationMessages", name);
  }
  if (technical == nullptr) return;
  log.add("technicalValidationMessages csomópont megvan");

  std::string& V = job.VisszakuldendoErtek2;
  const std::string& answerFile = job.VisszakapottXmlFajlElerese;

  if (FindNodeWithPrefixes(technical, "validationResultCode",
                           names.var_validationResultCode_node_name)) {
    log.add("validationResultCode csomópont megvan");
    if (auto value = ChildNodeValue(technical, names.var_validationResultCode_node_name)) {
      V = std::move(*value);
    } else {
      log.add("validationResultCode null érték");
      V = LongMessagePointer(job);
      log.add("hosszú hibaüzenet a válasz xml-ben: " + answerFile);
    }
    log.add({"validationResultCode értéke: ", V});
  } else {
    log.add("validationResultCode nincs");
  }

  if (FindNodeWithPrefixes(technical, "validationErrorCode",
                           names.var_validationErrorCode_node_name)) {
    log.add("validationErrorCode csomópont megvan");
    if (auto value = ChildNodeValue(technical, names.var_validationErrorCode_node_name)) {
      V.append("_").append(*value);
      log.add({"validationErrorCode értéke: ", V});
    } else {
      log.add("validationErrorCode null érték");
      log.add("hosszú hibaüzenet a válasz xml-ben: " + answerFile);
      V = LongMessagePointer(job);
    }
  } else {
    log.add("validationErrorCode nincs");
  }

  if (FindNodeWithPrefixes(technical, "message", names.var_message_node_name)) {
    log.add("message csomópont megvan");
    if (auto value = ChildNodeValue(technical, names.var_message_node_name)) {
      LogServerMessage(log, {"NAV szerver válasza: \"", *value, "\" "});
      V.append("_").append(*value);
    } else {
      log.add("message null érték");
      LogServerMessage(
          log, {"NAV szerver válasza: hosszú hibaüzenet a válasz xml-ben: ", answerFile, " "});
      V = LongMessagePointer(job);
    }
  } else {
    log.add("message nincs");
  }
}

// A business error code replaces whatever the technical messages composed.
void TakeBusinessMessages(xmlNode* processingResult, JobState& job, NodeNames& names, Log& log) {
  xmlNode* business = FindNodeWithPrefixes(processingResult, "businessValidationMessages",
                                           names.var_businessValidationMessages_node_name);
  if (business == nullptr) {
    log.add("businessValidationMessages csomópont nincs");
    return;
  }
  log.add("businessValidationMessages csomópont megvan");

  std::string& V = job.VisszakuldendoErtek2;
  if (FindNodeWithPrefixes(business, "validationErrorCode",
                           names.var_validationErrorCode_node_name)) {
    if (auto value = ChildNodeValue(business, names.var_validationErrorCode_node_name)) {
      V = std::move(*value);
    } else {
      log.add("validationErrorCode null érték");
    }
  }
  if (FindNodeWithPrefixes(business, "message", names.var_message_node_name)) {
    if (auto value = ChildNodeValue(business, names.var_message_node_name)) {
      LogServerMessage(log, {"NAV szerver válasza: \"", *value, "\" "});
      V.append("_").append(*value);
    } else {
      log.add("message null érték");
    }
  }
}

// A technical annulment's transaction carries the service's verdict on the
// annulment beside its processing results; it is what the host asked about,
// so it takes the place of the invoice status.
void TakeAnnulmentVerdict(xmlNode* processingResults, JobState& job, NodeNames& names, Log& log) {
  xmlNode* annulment = FindNodeWithPrefixes(processingResults, "annulmentData",
                                            names.var_annulmentData_node_name);
  if (annulment == nullptr) return;
  std::string& name = names.var_annulmentVerificationStatus_node_name;
  if (FindNodeWithPrefixes(annulment, "annulmentVerificationStatus", name) == nullptr) return;
  log.add("annulmentVerificationStatus csomópont megvan");
  job.ValaszUzenetStr = StoreValue(ChildNodeValue(annulment, name));
}

// The page number under its name, or empty with a line when the answer has
// none.
std::string PageNumber(xmlNode* listResult, const std::string& baseName, std::string& name,
                       Log& log) {
  if (FindNodeWithPrefixes(listResult, baseName, name) == nullptr) {
    log.add(name + " csomópont nincs a válasz xml fájlban.");
    return {};
  }
  return StoreValue(ChildNodeValue(listResult, name));
}

// Listed elements are the direct children of that name in the list's own
// namespace; elements of the same local name deeper down or from another
// namespace are parts of an entry, not entries.
std::size_t CountEntries(const xmlNode* listResult, const std::string& entryName) {
  const std::string listNamespace = NamespaceOf(listResult);
  std::size_t count = 0;
  for (const xmlNode* child = listResult->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && LocalName(child) == entryName &&
        EqualsIgnoringAsciiCase(NamespaceOf(child), listNamespace)) {
      ++count;
    }
  }
  return count;
}

}  // namespace

void TakeExchangeToken(xmlNode* answerRoot, JobState& job, NodeNames& names, Log& log) {
  std::string& name = names.var_encodedExchangeToken_node_name;
  if (FindNodeWithPrefixes(answerRoot, "encodedExchangeToken", name) == nullptr) {
    log.add(name + " csomópont nincs meg.");
    return;
  }
  log.add(name + " csomópont megvan.");
  // The token is read as a direct child of the answer's document element.
  // When it cannot be decoded, the failure ends the exchange and the host
  // gets the encoded token as the answer held it.
  job.ValaszUzenetStr = StoreValue(ChildNodeValue(answerRoot, name));
  job.ValaszUzenetStr = DecodeToken(job.ValaszUzenetStr, job.NAVOnlineXMLcserekulcs, log);
}

void TakeInvoiceCheckResult(xmlNode* answerRoot, JobState& job, NodeNames& names, Log& log) {
  if (!job.ValaszUzenetStr.empty()) return;
  std::string& name = names.var_invoiceCheckResult_node_name;
  if (FindNodeWithPrefixes(answerRoot, "invoiceCheckResult", name) == nullptr) return;
  log.add("invoiceCheckResult csomópont megvan");
  job.ValaszUzenetStr = StoreValue(ChildNodeValue(answerRoot, name));
}

void TakeTaxpayerValidity(xmlNode* answerRoot, JobState& job, NodeNames& names) {
  if (!job.ValaszUzenetStr.empty()) return;
  std::string& name = names.var_taxpayerValidity_node_name;
  if (FindNodeWithPrefixes(answerRoot, "taxpayerValidity", name) == nullptr) return;
  job.ValaszUzenetStr = StoreValue(ChildNodeValue(answerRoot, name));
}

void TakeTransactionId(xmlNode* answerRoot, JobState& job, NodeNames& names, Log& log) {
  std::string& name = names.var_transactionId_node_name;
  if (FindNodeWithPrefixes(answerRoot, "transactionId", name) != nullptr) {
    job.ValaszUzenetStr = StoreValue(ChildNodeValue(answerRoot, name));
  } else {
    log.add(name + " csomópont nincs a válasz xml fájlban.");
  }
  job.VisszakapottAzonosito2 = job.NAVExeParameter4;
  job.VisszakuldendoErtek2 = job.NAVExeParameter4;
}

void TakeProcessingResult(xmlNode* answerRoot, ProcessingAnswer kind, JobState& job,
                          NodeNames& names, Log& log) {
  xmlNode* results =
      FindNodeWithPrefixes(answerRoot, "processingResults", names.var_processingResults_node_name);
  if (results == nullptr) {
    log.add(names.var_processingResults_node_name +
            (kind == ProcessingAnswer::InvoiceCheck
                 ? " (invoiceStatus) csomópont nincs a válasz xml fájlban."
                 : " csomópont nincs a válasz xml fájlban."));
    return;
  }
  // Only the first processing result of the answer is read.
  xmlNode* result =
      FindNodeWithPrefixes(results, "processingResult", names.var_processingResult_node_name);
  if (result == nullptr) {
    if (kind == ProcessingAnswer::TransactionStatus) TakeAnnulmentVerdict(results, job, names, log);
    return;
  }

  if (FindNodeWithPrefixes(result, "invoiceStatus", names.var_invoiceStatus_node_name)) {
    if (kind == ProcessingAnswer::TransactionStatus) log.add("invoiceStatus csomópont megvan");
    job.ValaszUzenetStr = StoreValue(ChildNodeValue(result, names.var_invoiceStatus_node_name));
  }
  if (kind == ProcessingAnswer::TransactionStatus) TakeAnnulmentVerdict(results, job, names, log);

  if (kind == ProcessingAnswer::TransactionStatus) {
    TakeTechnicalMessages(result, job, names, log);
    TakeBusinessMessages(result, job, names, log);
  } else {
    TakeBusinessMessage(result, job, names);
  }
}

void TakeListPage(xmlNode* answerRoot, ListAnswer kind, JobState& job, NodeNames& names, Log& log) {
  struct ListShape {
    const char* result;
    const char* entry;
    std::string NodeNames::*name;
  };
  static const ListShape kShapes[] = {
      {"transactionListResult", "transaction", &NodeNames::var_transactionListResult_node_name},
      {"invoiceDigestResult", "invoiceDigest", &NodeNames::var_invoiceDigestResult_node_name},
      {"invoiceChainDigestResult", "invoiceChainElement",
       &NodeNames::var_invoiceChainDigestResult_node_name},
  };
  const ListShape& shape = kShapes[static_cast<int>(kind)];
  std::string& name = names.*shape.name;
  xmlNode* listResult = FindNodeWithPrefixes(answerRoot, shape.result, name);
  if (listResult == nullptr) {
    log.add(name + " csomópont nincs a válasz xml fájlban.");
    return;
  }
  job.ValaszUzenetStr = std::to_string(CountEntries(listResult, shape.entry));
  std::string currentPage =
      PageNumber(listResult, "currentPage", names.var_currentPage_node_name, log);
  std::string availablePage =
      PageNumber(listResult, "availablePage", names.var_availablePage_node_name, log);
  // A page that cannot be told in full is not told at all.
  if (!currentPage.empty() && !availablePage.empty()) {
    job.VisszakuldendoErtek2 = currentPage + "/" + availablePage;
  }
}
