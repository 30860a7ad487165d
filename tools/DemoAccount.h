#pragma once

// The technical user of the stand-ins: the host stand-in writes these into
// the settings file it prepares, and the NAV stand-in accepts them by
// default, so a demo run works without any configuration.
namespace demo {

inline constexpr const char* kTechnicalUser = "orventoteszt01";
inline constexpr const char* kTechnicalPassword = "Titkos-Jelszo-2026";
// 16 characters: the AES-128 key of the exchange token.
inline constexpr const char* kExchangeKey = "a6c541OYMO0POHYS";
inline constexpr const char* kSigningKey = "ce-8f5e-215119fa7dd621DLMRHRLH2S";
inline constexpr const char* kTaxNumber = "12345678";
// The database password of the host's Jet databases.
inline constexpr const char* kDatabasePassword = "MossyPeak5830";
inline constexpr const char* kCompanyDatabase = "mintaceg_2026";

}  // namespace demo
