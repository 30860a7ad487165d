#pragma once

#include <map>
#include <string>
#include <utility>

#include "core/FileLock.h"
#include "nav/service/NodeNames.h"
#include "xml/XmlDocument.h"

// Index hashes already computed over the loaded request, by the data element
// and the operation code they cover.
using IndexHashMemo = std::map<std::pair<const xmlNode*, std::string>, std::string>;

// The working state of one exchange, empty at its start.
struct ExchangeState {
  bool KuldendoElerheto = false;  // the request file was found
  std::string NAV_API_Verzio;
  std::string KuldoURL;  // stays empty when the endpoint table has no entry
  NodeNames names;
  // The request from loading until the transport releases it, then the
  // answer once it has been parsed.
  XmlDocument XMLDocument_NAV;
  // Filled when the request was read ahead during the start delay.
  IndexHashMemo indexHashes;
  // This run's exclusive hold on the request file (and through it on the
  // answer file) until the exchange has ended.
  FileLock requestLock;
};
