/*
 * Prepares the host's request for an exchange, in the order the functions are meant to be called.
 * FindRequestFile resolves the request and answer paths into JobState and marks the request
 * available. LockRequestFile then takes the exclusive file lock into ExchangeState, reusing the
 * read-ahead's lock when there is one. LoadRequest fills ExchangeState with the parsed document
 * and the API version, taking the read-ahead's parsed document when it is given.
 */
#include "nav/request/RequestPreparation.h"

#include <optional>
#include <stdexcept>

#include "core/AtomicFile.h"
#include "core/TextHelpers.h"
#include "nav/request/RequestReadAhead.h"
#include "nav/service/ExchangeEnding.h"
#include "nav/service/AnswerFilePath.h"
#include "xml/XmlNodeSearch.h"
#include "xml/XmlText.h"

void FindRequestFile(const std::string& VegrehajtandoFEaldat, const std::string& XmlFileNeve,
                     JobState& job, ExchangeState& exchange, Log& log, const CodePage& codePage) {
  log.add("Xml kommunikáció típusa: \"" + VegrehajtandoFEaldat + "\" ");
  job.requestPath = GetLongName(XmlFileNeve);
  job.KuldendoXmlFajlElerese = codePage.toUtf8(job.requestPath);
  // A blank path or a missing file returns here without setting exchange.KuldendoElerheto, and no
  // answer path is derived.
  if (Trim(job.requestPath).empty() || !FileExists(job.requestPath)) return;
  log.add("Beküldendő xml fájl elérése: \"" + job.KuldendoXmlFajlElerese + "\" ");
  job.answerPath = AnswerFilePath(job.requestPath, codePage);
  job.VisszakapottXmlFajlElerese = codePage.toUtf8(job.answerPath);
  exchange.KuldendoElerheto = true;
}

bool LockRequestFile(JobState& job, ExchangeState& exchange, Log& log,
                     RequestReadAhead* readAhead) {
  // The read-ahead locked the file when it first opened it, before this
  // run read anything of it; a file it found in use stays in use.
  FileLock lock = readAhead != nullptr ? readAhead->takeLock(job.requestPath) : FileLock();
  // A fresh lock is tried only when the read-ahead handed none over. A lock it reported as in use
  // is not retried, because another run holds that file.
  if (!lock.held() && !lock.inUse()) lock = FileLock::tryLock(job.requestPath);
  if (lock.inUse()) {
    log.add("A kérést egy másik futás kezeli, ez a futás nem küldi el. ");
    job.ValaszErrorCodeStr = ExchangeEnding::kRequestInUse;
    return false;
  }
  // Moving the lock into the exchange keeps the file held until the exchange state lets it go.
  exchange.requestLock = std::move(lock);
  return true;
}

xmlNode* FindRequestVersion(xmlNode* root, std::string& foundName) {
  foundName = "requestVersion";
  xmlNode* version = RecursiveFindNode(root, foundName);
  if (version == nullptr) {
    foundName = "common:requestVersion";
    version = RecursiveFindNode(root, foundName);
  }
  return version;
}

void LoadRequest(const JobState& job, ExchangeState& exchange, Log& log,
                 std::optional<PreparedRequest> prepared) {
  // The index hashes travel with the document they were computed from, because the memo is keyed
  // by that document's nodes.
  if (prepared) {
    exchange.XMLDocument_NAV = std::move(prepared->document);
    exchange.indexHashes = std::move(prepared->indexHashes);
  } else {
    // Without a read-ahead result the memo is left as it is, and the hashes are computed during
    // signing.
    exchange.XMLDocument_NAV = XmlDocument::loadFile(job.requestPath);
  }
  log.add("Betöltve: \"" + job.KuldendoXmlFajlElerese + "\" ");

  std::string foundName;
  xmlNode* version = FindRequestVersion(exchange.XMLDocument_NAV.documentElement(), foundName);
  // A request without either version element is logged and then thrown with the same text, so the
  // caller can report it.
  if (version == nullptr) {
    const std::string missing = "az xml fájl nem tartalmazza a \"common:requestVersion\" részt.";
    log.add("Hiba: " + missing);
    throw std::runtime_error(missing);
  }
  exchange.NAV_API_Verzio = ElementText(version);
  log.add(foundName + " = \"" + exchange.NAV_API_Verzio + "\" ");
}
