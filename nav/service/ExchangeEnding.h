#pragma once

// Why an exchange ended without an answer of the service to report: the
// report's last value then carries one of these, so that the host can tell
// a request that may be sent again from one the service may already have.
// An answer of the service never carries them.
namespace ExchangeEnding {

constexpr const char* kNoOperation = "NO_OPERATION";
constexpr const char* kUnknownOperation = "UNKNOWN_OPERATION";  // no endpoint
constexpr const char* kRequestFileNotFound = "REQUEST_FILE_NOT_FOUND";
constexpr const char* kRequestInUse = "REQUEST_IN_USE";  // another run holds the file
constexpr const char* kRequestAlreadySigned = "REQUEST_ALREADY_SIGNED";
constexpr const char* kRequestNotSent = "REQUEST_NOT_SENT";
constexpr const char* kOutcomeUnknown = "OUTCOME_UNKNOWN";
constexpr const char* kUnrecognisedAnswer = "UNRECOGNISED_ANSWER";

// What the host should do, logged after the failure line.
constexpr const char* kRequestNotSentLine =
    "A kérés nem jutott el a NAV szerveréhez, újraküldhető. ";
constexpr const char* kOutcomeUnknownLine =
    "A kérés elment, de a NAV válasza nem érkezett meg: nem tudható, hogy a NAV befogadta-e. "
    "Újraküldés előtt ellenőrizni kell. ";

}  // namespace ExchangeEnding
