/*
 * Finds which of the service's transactions, if any, received a submission file whose answer was
 * lost. FindTransaction loads the submission and refuses one older than 35 days. Search then waits
 * until the service has settled, pages through the user's transaction list from one minute before
 * the submission until now, and keeps the transactions that match the submission's user, annulment
 * flag and operation count. It asks for each candidate's status, newest first, and compares the
 * stored original requests with the submission's operations. Each query is written as a file
 * beside the submission and posted like any exchange, reusing the job's outcome fields.
 */
#include "nav/operations/FindTransaction.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <stdexcept>

#include "core/AtomicFile.h"
#include "core/Gzip.h"
#include "core/JobState.h"
#include "core/Log.h"
#include "core/TextHelpers.h"
#include "crypto/Base64.h"
#include "nav/exchange/ExchangeContext.h"
#include "nav/exchange/ExchangeWindow.h"
#include "nav/exchange/RequestExchange.h"
#include "nav/operations/OwnRequests.h"
#include "nav/operations/Submission.h"
#include "nav/request/RequestPreparation.h"
#include "nav/service/ExchangeEnding.h"
#include "xml/XmlDocument.h"
#include "xml/XmlNodeSearch.h"
#include "xml/XmlText.h"

namespace {

using std::chrono::system_clock;

// The search starts no earlier than the submission's timestamp plus five minutes ten seconds:
// submitted at 10:00:00, the first list query goes out at 10:05:10.
constexpr auto kSettleTime = std::chrono::minutes(5) + std::chrono::seconds(10);
constexpr auto kOldestSearched = std::chrono::hours(24 * 35);
constexpr const char* kNotReceived = "NOT_RECEIVED";
// No invoice unpacks to more: the service takes 10 MB of data per invoice.
constexpr std::size_t kUnpackedLimit = 256u << 20;

struct Candidate {
  std::string transactionId;
  std::string insDate;
  std::string requestStatus;
};

// The element's direct child of that local name, its text; empty when none.
std::string ChildText(xmlNode* parent, const char* name) {
  for (xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && LocalName(child) == name) {
      return SingleTextContent(child).value_or("");
    }
  }
  return {};
}

// Depth-first walk in document order that includes `root` itself. On climbing back to `root` the
// walk stops, so the siblings of `root` are never visited.
std::vector<xmlNode*> ElementsNamed(xmlNode* root, const char* name) {
  std::vector<xmlNode*> found;
  for (xmlNode* node = root; node != nullptr;) {
    if (node->type == XML_ELEMENT_NODE && LocalName(node) == name) found.push_back(node);
    if (node->children != nullptr) {
      node = node->children;
      continue;
    }
    while (node != root && node->next == nullptr) node = node->parent;
    if (node == root) break;
    node = node->next;
  }
  return found;
}

// Local hour, minute and second, used only in the log line about waiting.
std::string LocalClock(system_clock::time_point time) {
  std::time_t seconds = system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// The operation's content as the service compares it: Base64 decoded, and
// unpacked when it is gzip-compressed.
std::optional<std::string> Content(const std::string& base64, bool compressed) {
  // When Gunzip yields nothing, holdsTheSubmission treats that processing result as not matching.
  std::string bytes = DecodeBase64Lenient(base64);
  if (!compressed) return bytes;
  return Gunzip(bytes, kUnpackedLimit);
}

class Search {
 public:
  // Beside the submission the job names.
  Search(ExchangeContext& context, Submission submission)
      : context_(context),
        job_(context.job),
        log_(context.log),
        submissionPath_(context.job.requestPath),
        submissionShown_(context.job.KuldendoXmlFajlElerese),
        submission_(std::move(submission)) {
    std::string file = submissionPath_;
    // The ".xml" ending is dropped in any letter case: "inv.XML" gives the stem "inv", so the
    // first list query is written to "inv_lista_1.xml".
    if (file.size() >= 4 && AsciiLower(file.substr(file.size() - 4)) == ".xml") {
      file.resize(file.size() - 4);
    }
    stem_ = file;
  }

  bool waitForTheService() {
    system_clock::time_point settled = submission_.time + kSettleTime;
    // A false result from the window's wait makes FindTransaction return false before any query is
    // sent.
    if (system_clock::now() >= settled) return true;
    log_.add("Várakozás " + LocalClock(settled) +
             "-ig: a NAV öt percen belül dönt a beküldésről. ");
    return context_.window.waitUntil(settled);
  }

  // Every page of the list; false when a query failed.
  bool listCandidates() {
    const std::string from = ServiceTime(submission_.time - std::chrono::minutes(1));
    const std::string to = ServiceTime(system_clock::now());
    // `pages` starts at 1 and is replaced by each answer's availablePage. A value of "3" runs
    // pages 1 to 3. An empty value sets 0, which ends the loop after the current page.
    for (int page = 1, pages = 1; page <= pages; ++page) {
      std::string name = stem_ + "_lista_" + std::to_string(page) + ".xml";
      OwnRequestHeader header = NewRequestHeader(system_clock::now());
      if (!query("queryTransactionList", name,
                 TransactionListRequest(header, submission_, job_.NAVOnlineXMLalairokulcs, page,
                                        from, to))) {
        return false;
      }
      // PostRequest has stored this query's answer at the job's answer path.
      XmlDocument answer = XmlDocument::loadFile(job_.answerPath);
      std::vector<xmlNode*> results =
          ElementsNamed(answer.documentElement(), "transactionListResult");
      // An answer without a transactionListResult ends the search with the unrecognised-answer
      // code.
      if (results.empty()) return unrecognised();
      std::string available = ChildText(results.front(), "availablePage");
      pages = available.empty() ? 0 : std::stoi(available);
      for (xmlNode* transaction : ElementsNamed(results.front(), "transaction")) {
        takeIfCandidate(transaction);
      }
    }
    // insDate is compared as text, so later timestamps of the same layout sort first. The stable
    // sort keeps the list's own order for equal dates.
    std::stable_sort(candidates_.begin(), candidates_.end(),
                     [](const Candidate& a, const Candidate& b) { return a.insDate > b.insDate; });
    return true;
  }

  // Asks each candidate in turn; false when a query failed.
  bool compareCandidates() {
    // The first candidate whose stored requests match is reported. A failed query stops the search
    // and leaves that query's error in the job.
    for (const Candidate& candidate : candidates_) {
      std::string name = stem_ + "_" + candidate.transactionId + ".xml";
      OwnRequestHeader header = NewRequestHeader(system_clock::now());
      if (!query("queryTransactionStatus", name,
                 TransactionStatusRequest(header, submission_, job_.NAVOnlineXMLalairokulcs,
                                          candidate.transactionId))) {
        return false;
      }
      if (holdsTheSubmission()) {
        report(candidate.transactionId, candidate.requestStatus);
        return true;
      }
    }
    // Reached only when every candidate was asked and none matched.
    report(kNotReceived, "");
    log_.add("A NAV nem kapta meg a kérést: új requestId-vel újraküldhető. ");
    return true;
  }

 private:
  // Writes one of the program's own queries beside the submission and runs
  // it as any exchange; true when the service answered it with OK.
  bool query(const std::string& operation, const std::string& path, const std::string& request) {
    // A query file left by an earlier run under the same name is replaced.
    ReplaceFileAtomically(path, request);
    // Nothing of an earlier query is carried over into this one's outcome.
    job_.ValaszFunkcioKodjaStr.clear();
    job_.ValaszUzenetStr.clear();
    job_.VisszakapottAzonosito2.clear();
    job_.VisszakuldendoErtek2.clear();
    job_.ValaszErrorCodeStr.clear();
    ExchangeState exchange;
    // FindRequestFile points the job's request path at this query file; report() later puts the
    // submission's path back.
    FindRequestFile(operation, path, job_, exchange, log_, context_.codePage);
    LoadRequest(job_, exchange, log_);
    exchange.XMLDocument_NAV.close();
    PostRequest(context_, exchange, operation);
    // Success needs both an empty error code and the function code "ok" in any letter case.
    return job_.ValaszErrorCodeStr.empty() && AsciiLower(job_.ValaszFunkcioKodjaStr) == "ok";
  }

  bool unrecognised() {
    job_.ValaszErrorCodeStr = ExchangeEnding::kUnrecognisedAnswer;
    return false;
  }

  void takeIfCandidate(xmlNode* transaction) {
    bool annulment = ChildText(transaction, "technicalAnnulment") == "true";
    std::string itemCount = ChildText(transaction, "itemCount");
    // A candidate must have the same user (letter case ignored), the same technical-annulment
    // flag, and an itemCount equal to the number of the submission's operations.
    if (!EqualsIgnoringAsciiCase(ChildText(transaction, "insCusUser"), submission_.user.login) ||
        annulment != submission_.annulment ||
        itemCount != std::to_string(submission_.operations.size())) {
      return;
    }
    candidates_.push_back({ChildText(transaction, "transactionId"),
                           ChildText(transaction, "insDate"),
                           ChildText(transaction, "requestStatus")});
  }

  // Whether the status answer just stored holds the submission's
  // operations: each processing result's original request the same content
  // as the operation of its index.
  bool holdsTheSubmission() {
    XmlDocument answer = XmlDocument::loadFile(job_.answerPath);
    std::vector<xmlNode*> results = ElementsNamed(answer.documentElement(), "processingResult");
    // A different number of processing results means this transaction cannot hold the submission.
    if (results.size() != submission_.operations.size()) return false;
    for (xmlNode* result : results) {
      std::string index = ChildText(result, "index");
      auto operation = std::find_if(
          submission_.operations.begin(), submission_.operations.end(),
          [&](const Submission::Operation& o) { return std::to_string(o.index) == index; });
      // Each result's index must name one of the submission's operations; an index not found there
      // rejects the candidate.
      if (operation == submission_.operations.end()) return false;
      // The answer's content is unpacked when either the submission or the result's
      // compressedContentIndicator says it is compressed.
      bool compressed =
          submission_.compressed || ChildText(result, "compressedContentIndicator") == "true";
      std::optional<std::string> held = Content(ChildText(result, "originalRequest"), compressed);
      std::optional<std::string> sent = Content(operation->data, submission_.compressed);
      if (!held || !sent || *held != *sent) return false;
    }
    return true;
  }

  void report(const std::string& value, const std::string& requestStatus) {
    // The submission's path and display name replace those of the last query, so the outcome and
    // the error highlight name the submission.
    job_.requestPath = submissionPath_;
    job_.KuldendoXmlFajlElerese = submissionShown_;
    job_.ValaszFunkcioKodjaStr = "OK";
    job_.ValaszUzenetStr = value;
    job_.VisszakapottAzonosito2 = job_.NAVExeParameter4;
    job_.VisszakuldendoErtek2 = requestStatus;
    job_.ValaszErrorCodeStr.clear();
  }

  ExchangeContext& context_;
  JobState& job_;
  Log& log_;
  std::string submissionPath_;   // as the file system takes it
  std::string submissionShown_;  // as the log shows it
  std::string stem_;
  Submission submission_;
  std::vector<Candidate> candidates_;
};

}  // namespace

bool FindTransaction(ExchangeContext& context, const std::string& XmlFileNeve) {
  JobState& job = context.job;
  Log& log = context.log;
  ExchangeState exchange;
  FindRequestFile("findTransaction", XmlFileNeve, job, exchange, log, context.codePage);
  // A missing submission still ends with a reported outcome, the file-not-found code, so the
  // function returns true.
  if (!exchange.KuldendoElerheto) {
    job.KuldesSikeresVolt = false;
    log.add("Nem elérhető a \"" + job.KuldendoXmlFajlElerese + "\" nevű fájl. ");
    job.ValaszErrorCodeStr = ExchangeEnding::kRequestFileNotFound;
    return true;
  }
  // Every list and status query must be signed with this key, so a missing key stops the run
  // before any waiting.
  if (job.NAVOnlineXMLalairokulcs.empty()) {
    throw std::runtime_error(
        "A beállítófájlban nincs aláírókulcs (NAVOnlineXMLalairokulcs), a findTransaction "
        "lekérdezései nem írhatók alá.");
  }
  Submission submission = ReadSubmission(job.requestPath);
  log.add("Betöltve: \"" + job.KuldendoXmlFajlElerese + "\" ");
  if (system_clock::now() - submission.time > kOldestSearched) {
    throw std::runtime_error("A beküldés időbélyege (" + submission.timestamp +
                             ") 35 napnál régebbi, a tranzakciója nem kereshető.");
  }
  Search search(context, std::move(submission));
  if (!search.waitForTheService()) return false;
  // Comparison runs only after a complete listing; when a listing query fails, the job keeps that
  // query's outcome.
  if (search.listCandidates()) search.compareCandidates();
  return true;
}
