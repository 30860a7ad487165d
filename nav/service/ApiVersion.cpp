#include "nav/service/ApiVersion.h"

#include "nav/service/NodeNames.h"

int CompareApiVersion(std::string_view version, std::string_view literal) {
  // The versions are UTF-8 here; for the digits and dots of real versions a
  // byte comparison orders exactly as a code-unit comparison does.
  int order = version.compare(literal);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

NodeNames NodeNames::forVersion(const std::string& NAV_API_Verzio) {
  NodeNames names;
  if (VersionAbove(NAV_API_Verzio, "2.0")) {
    names.var_requestSignature_node_name = "common:requestSignature";
  }
  return names;
}

std::string_view ApiNamespace(std::string_view version) {
  if (version == "3.0") return "http://schemas.nav.gov.hu/OSA/3.0/api";
  if (version == "2.0") return "http://schemas.nav.gov.hu/OSA/2.0/api";
  return {};
}
