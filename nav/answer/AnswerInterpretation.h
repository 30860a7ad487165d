#pragma once

#include "xml/XmlDocument.h"

struct JobState;
struct ExchangeState;
class Log;

// Interprets the parsed answer in exchange.XMLDocument_NAV: recognises its
// kind, reads the kind's result group (function code, error code, message)
// and its own results (exchange token, transaction id, first processing
// result with its validation messages, the entries and pages of a list)
// into the outcome strings of `job`,
// and closes with the four summary lines. The name variables of
// exchange.names are left holding the names last tried.
//
// Reads job.NAVExeParameter4, job.NAVOnlineXMLcserekulcs and
// job.VisszakapottXmlFajlElerese. Throws std::runtime_error with the
// answer's failure text when a value that must be stored is null, an
// element holds more than one text node or the exchange token cannot be
// decoded (the message then holds the encoded token); the outcome strings
// then keep what they received before, and the summary lines are not
// written.
//
// Returns whether the answer was of a kind it knows.
bool InterpretAnswer(JobState& job, ExchangeState& exchange, Log& log);

// What of an answer the interpretation reads: the texts of the values and
// the elements it looks for. A large answer is parsed keeping only these
// (XmlDocument::parsePruned), so that the original requests and invoices an
// answer may carry are never held.
const XmlDocument::PruneRule& AnswerShape();
