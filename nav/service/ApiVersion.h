#pragma once

#include <string_view>

// API versions are compared as text, ordinally, never as numbers: "2.0.1"
// and "3.1" are above "2.0", "10.0" is below it.
int CompareApiVersion(std::string_view version, std::string_view literal);
inline bool VersionAbove(std::string_view version, std::string_view literal) {
  return CompareApiVersion(version, literal) > 0;
}
inline bool VersionBelow(std::string_view version, std::string_view literal) {
  return CompareApiVersion(version, literal) < 0;
}

// The namespaces of the service's requests: the common one (the header, the
// user and the signature) and the api one of a version ("2.0" or "3.0";
// empty for any other).
constexpr std::string_view kCommonNamespace = "http://schemas.nav.gov.hu/NTCA/1.0/common";
std::string_view ApiNamespace(std::string_view version);
