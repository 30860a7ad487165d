#pragma once

#include <string>

#include "nav/NodeNames.h"
#include "xml/XmlDocument.h"

// The working state of one exchange, empty at its start.
struct ExchangeState {
  bool KuldendoElerheto = false;  // the request file was found
  std::string NAV_API_Verzio;
  std::string KuldoURL;  // stays empty when the endpoint table has no entry
  NodeNames names;
  // The request from loading until the transport releases it, then the
  // answer once it has been parsed.
  XmlDocument XMLDocument_NAV;
};
