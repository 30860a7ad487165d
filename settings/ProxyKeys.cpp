#include "settings/ProxyKeys.h"

#include <stdexcept>

#include "core/NameValueLines.h"
#include "core/TextHelpers.h"

namespace {

constexpr const char* kUseProxyKey = "CheckBoxHasznaljonProxyt";
constexpr const char* kHostKey = "EditProxyHost";
constexpr const char* kPortKey = "EditProxyPort";
constexpr const char* kUserKey = "EditProxyUserName";
constexpr const char* kPasswordKey = "EditProxyPassword";

// The port the host's settings dialog offers when its field is left empty.
constexpr int kDefaultPort = 8080;

bool IsChecked(const std::string& value) {
  std::string checked = AsciiLower(Trim(value));
  return checked == "1" || checked == "true";
}

int PortFrom(const std::string& value) {
  std::string digits = Trim(value);
  if (digits.empty()) return kDefaultPort;
  int port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9' || port > 65535) {
      port = 0;
      break;
    }
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) {
    throw std::runtime_error(std::string("The settings key ") + kPortKey + " holds \"" + value +
                             "\", which is not a port number from 1 to 65535.");
  }
  return port;
}

}  // namespace

ProxySettings ProxyFromSettings(const std::vector<std::string>& MemoIni) {
  ProxySettings proxy;
  std::string host = Trim(NameValue(MemoIni, kHostKey));
  if (!IsChecked(NameValue(MemoIni, kUseProxyKey)) || host.empty()) return proxy;
  proxy.port = PortFrom(NameValue(MemoIni, kPortKey));
  proxy.host = std::move(host);
  proxy.user = NameValue(MemoIni, kUserKey);
  proxy.password = NameValue(MemoIni, kPasswordKey);
  return proxy;
}
