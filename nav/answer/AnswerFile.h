#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/AtomicFile.h"
#include "core/JobState.h"
#include "core/Log.h"
#include "core/Utf8.h"
#include "nav/service/AnswerFilePath.h"
#include "nav/service/AnswerStream.h"
#include "nav/service/ExchangeState.h"

// What came back with the answer's body.
struct AnswerBody {
  std::string contentType;
  bool errorStatus = false;  // a status outside 2xx
};

// The answer's reading while it arrives: a body sent as UTF-8 is parsed
// piece by piece as the transport receives it, so that little is left to do
// once the last piece is in. Anything else (another character set, bytes
// that turn out not to be UTF-8) is left for StoreAnswer to read from the
// file.
class StreamedAnswer : public AnswerStream {
 public:
  void take(long status, const std::string& contentType, std::string_view piece) override;

 private:
  friend bool StoreAnswer(PendingFile&, const AnswerBody&, const JobState&, ExchangeState&, Log&,
                          StreamedAnswer*);
  enum class State { Undecided, Parsing, Failed, Left };
  void start(const std::string& contentType);
  void parse(std::string_view piece);
  // The document parsed as it arrived; none when it was left to the file.
  // Throws the parser's failure.
  std::optional<XmlDocument> finish();

  State state_ = State::Undecided;
  std::string head_;  // the first bytes, until they tell how to read the body
  std::optional<XmlDocument::PrunedParser> parser_;
  Utf8Check check_;
  std::string failure_;
};

// Reads the answer's body from `body` (the pending answer file the transport
// wrote into), parses it into exchange.XMLDocument_NAV, keeping what the
// interpretation reads, logs the answer file's name and puts the file in
// place. A body the service sent as UTF-8 is stored as the very bytes it
// sent; one in another character set is stored converted to UTF-8, its
// declaration naming UTF-8. The text is parsed as the UTF-8 it is, whatever
// encoding its declaration names.
//
// Returns false, having logged and stored nothing, when a body that came
// with an error status is no answer of the service (an HTML page, or not
// XML at all). Throws, having logged and stored nothing, when a body that
// came with a 2xx status cannot be parsed; throws after the log line when
// the file cannot be put in place.
//
// `streamed`, when given, is what read the body as it arrived.
bool StoreAnswer(PendingFile& body, const AnswerBody& info, const JobState& job,
                 ExchangeState& exchange, Log& log, StreamedAnswer* streamed = nullptr);

// The same for an answer held as UTF-8 text (a test's, or a body decoded
// already); the file is written from the text.
void StoreAnswer(std::string_view VisszaKaptottUTF8String, const JobState& job,
                 ExchangeState& exchange, Log& log);
