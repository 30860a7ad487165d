#pragma once

#include <string>

// The element names that the signature and the answer interpretation search
// for, one variable per element. The answer lookups overwrite a variable
// with the name under which they last searched, so log lines print what was
// really tried.
struct NodeNames {
  std::string var_requestSignature_node_name = "requestSignature";
  std::string var_funcCode_node_name = "funcCode";
  std::string var_result_node_name = "result";
  std::string var_encodedExchangeToken_node_name = "encodedExchangeToken";
  std::string var_TokenExchangeResponse_node_name = "TokenExchangeResponse";
  std::string var_ManageInvoiceResponse_node_name = "ManageInvoiceResponse";
  std::string var_transactionId_node_name = "transactionId";
  std::string var_processingResults_node_name = "processingResults";
  std::string var_processingResult_node_name = "processingResult";
  std::string var_invoiceStatus_node_name = "invoiceStatus";
  std::string var_businessValidationMessages_node_name = "businessValidationMessages";
  std::string var_message_node_name = "message";
  std::string var_QueryInvoiceCheckResponse_node_name = "QueryInvoiceCheckResponse";
  std::string var_QueryTransactionStatusResponse_node_name = "QueryTransactionStatusResponse";
  std::string var_technicalValidationMessages_node_name = "technicalValidationMessages";
  std::string var_validationResultCode_node_name = "validationResultCode";
  std::string var_validationErrorCode_node_name = "validationErrorCode";
  std::string var_QueryTaxpayerResponse_node_name = "QueryTaxpayerResponse";
  std::string var_GeneralErrorResponse_node_name = "GeneralErrorResponse";
  std::string var_errorCode_node_name = "errorCode";
  std::string var_invoiceCheckResult_node_name = "invoiceCheckResult";
  std::string var_taxpayerValidity_node_name = "taxpayerValidity";
  // The verdict on a technical annulment, in its transaction's status.
  std::string var_annulmentData_node_name = "annulmentData";
  std::string var_annulmentVerificationStatus_node_name = "annulmentVerificationStatus";
  // The list and digest answers.
  std::string var_transactionListResult_node_name = "transactionListResult";
  std::string var_invoiceDigestResult_node_name = "invoiceDigestResult";
  std::string var_invoiceChainDigestResult_node_name = "invoiceChainDigestResult";
  std::string var_currentPage_node_name = "currentPage";
  std::string var_availablePage_node_name = "availablePage";

  // The table for an API version: only the request signature depends on it,
  // carrying the "common:" prefix above version "2.0".
  static NodeNames forVersion(const std::string& NAV_API_Verzio);
};
