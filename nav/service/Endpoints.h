#pragma once

#include <string>

class Log;

inline constexpr const char* kProductionHost = "api.onlineszamla.nav.gov.hu";
inline constexpr const char* kTestHost = "api-test.onlineszamla.nav.gov.hu";
// The company database name that selects the test service.
inline constexpr const char* kTestDatabaseName = "zazivero_vedi";

// The operation key of an operation name: A to Z lower-cased, nothing else
// changed, nothing trimmed.
std::string OperationKey(const std::string& VegrehajtandoFEaldat);

// The endpoint URL for an operation name, API version and company database
// name, or the empty text when the endpoint table has no entry. Logs the
// server choice either way.
std::string ChooseEndpoint(const std::string& VegrehajtandoFEaldat,
                           const std::string& NAV_API_Verzio, const std::string& AdatBazisNevIniben,
                           Log& log);
