#pragma once

#include <libxml/tree.h>

struct JobState;
struct NodeNames;
class Log;

// What each answer kind yields beyond its result group, taken from the
// kind's document element `answerRoot` into the outcome strings. Each runs
// right after the kind's result group, whether its result element was found
// or not. Storing a null value throws, as everywhere in the answer.

// TokenExchangeResponse: the decoded exchange token becomes the message.
void TakeExchangeToken(xmlNode* answerRoot, JobState& job, NodeNames& names, Log& log);

// ManageInvoiceResponse: the transaction id, and the host's own identifier
// handed back.
void TakeTransactionId(xmlNode* answerRoot, JobState& job, NodeNames& names, Log& log);

// QueryInvoiceCheckResponse of version 2.0 and later carries its answer
// ("true" or "false") in invoiceCheckResult under the document element; it is
// taken when the processing results left no message.
void TakeInvoiceCheckResult(xmlNode* answerRoot, JobState& job, NodeNames& names, Log& log);

// QueryTaxpayerResponse: whether the tax number is valid ("true" or "false"),
// taken when the result group left no message.
void TakeTaxpayerValidity(xmlNode* answerRoot, JobState& job, NodeNames& names);

enum class ProcessingAnswer { InvoiceCheck, InvoiceStatus, TransactionStatus };

// The first processing result of the three query kinds: its invoice status
// and validation messages. The caller has already handed back the host's
// identifier when it recognised the kind.
void TakeProcessingResult(xmlNode* answerRoot, ProcessingAnswer kind, JobState& job,
                          NodeNames& names, Log& log);

enum class ListAnswer { TransactionList, InvoiceDigest, InvoiceChainDigest };

// The list and digest queries: the number of listed elements on this page
// becomes the message, the page as "current/available" the second value.
// The caller has already handed back the host's identifier.
void TakeListPage(xmlNode* answerRoot, ListAnswer kind, JobState& job, NodeNames& names, Log& log);
