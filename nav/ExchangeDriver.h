#pragma once

#include <string>

struct ExchangeContext;

// One whole exchange with the service: the request is completed and signed,
// posted to the chosen endpoint, the answer stored and interpreted, and the
// outcome shown and reported to the host. Every failure inside ends in the
// general failure path, so the host always gets one report. XmlFileNeve is
// the request's path as the host gave it: bytes in context.codePage, which
// reach the file system as they are.
void NAVxmlKuldesFogadas(ExchangeContext& context, const std::string& StartParamRequestID,
                         const std::string& VegrehajtandoFEaldat, const std::string& XmlFileNeve);
