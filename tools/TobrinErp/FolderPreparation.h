#pragma once

#include <optional>
#include <string>
#include <vector>

// Lays out a program folder the way the host leaves it for the program: the
// settings file, the Jet settings database, a company's local database and
// request files for every operation and API version (the later operations,
// from manageAnnulment on, in versions 2.0 and 3.0 only).
struct PreparedRequest {
  std::string operation;  // as the host passes it, e.g. "manageInvoice"
  std::string version;    // "1.1", "2.0" or "3.0"
  std::string path;       // absolute path of the request file
};

// The five proxy keys of the settings file, as the host writes them; by
// default the proxy is off, as the host's settings dialog leaves it.
struct ProxyKeys {
  std::string CheckBoxHasznaljonProxyt = "0";
  std::string EditProxyHost = {};
  std::string EditProxyPort = "8080";
  std::string EditProxyUserName = {};
  std::string EditProxyPassword = {};
};

// The keys of a proxy in use, from "HOST:PORT" or "HOST:PORT:USER:PASSWORD"
// (an IPv6 host in brackets; the password is the rest, colons included).
// nullopt when the text has no host or no port, or a user without a
// password separator.
std::optional<ProxyKeys> ProxyKeysFrom(const std::string& text);

struct FolderPreparationOptions {
  // The company database name (settings key ABNev); "zazivero_vedi" selects
  // the test service.
  std::string companyDatabase;
  // How many invoices a manageInvoice request carries.
  int invoicesPerRequest = 1;
  ProxyKeys proxy = {};
};

// Writes everything into `folder` (created when missing) and returns the
// request files it wrote. Throws std::runtime_error when a file cannot be
// written.
std::vector<PreparedRequest> PrepareProgramFolder(const std::string& folder,
                                                  const FolderPreparationOptions& options);

// The request text for one operation and version, with the signature
// element holding the unhashed text the host prepares: request id + time
// stamp as yyyyMMddHHmmss + signing key (and, for version 1.1, which the
// program sends as it is, the finished SHA-512 signature).
std::string RequestXml(const std::string& operation, const std::string& version,
                       const std::string& requestId, int invoices);
