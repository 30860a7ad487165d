/*
 * Fills a folder with everything a demo run of the host program reads. This is a CR LF settings
 * text holding the technical user, keys and proxy keys, two password-protected Jet databases, and
 * a requests folder with one signed request XML per operation and version. RequestXml builds each
 * request from a version-dependent header and an operation-specific body. For version 1.1 the
 * signature is a SHA-512 hex that includes CRC32s of the Base64 invoices. ProxyKeysFrom turns a
 * "host:port" or "host:port:user:password" text into the settings' proxy keys;
 * PrepareProgramFolder writes them out unchanged.
 */
#include "TobrinErp/FolderPreparation.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "DemoAccount.h"
#include "crypto/Base64.h"
#include "jetdb/JetWriter.h"

namespace {

// The same instant in two forms: the header's timestamp, and the digits-only form concatenated
// into the signature text.
constexpr const char* kRequestTimestamp = "2026-12-12T10:11:12.000Z";
constexpr const char* kSignatureTimestamp = "20261212101112";

// Seven operations times three versions give 21 request files; the later lists add 4 × 2 = 8 more,
// 29 in all.
const char* kOperations[] = {"manageInvoice",      "tokenExchange",     "queryInvoiceData",
                             "queryInvoiceStatus", "queryInvoiceCheck", "queryTransactionStatus",
                             "queryTaxpayer"};
const char* kVersions[] = {"1.1", "2.0", "3.0"};
// The service's later operations, which version 1.1 never had.
const char* kLaterOperations[] = {"manageAnnulment", "queryTransactionList", "queryInvoiceDigest",
                                  "queryInvoiceChainDigest"};
const char* kLaterVersions[] = {"2.0", "3.0"};

// Returns upper-case hex, two characters per byte, so a SHA-512 digest of 64 bytes gives 128
// characters.
std::string Sha512Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha512(), nullptr);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: a byte 0xA7 becomes "A7".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

void WriteText(const std::string& path, const std::string& text) {
  // Binary mode writes the settings text's "\r\n" as is, with no newline translation; a failed
  // flush throws with the path.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("Cannot write \"" + path + "\"");
}

// Invoice data for number n; only the invoice number varies between calls.
std::string InvoiceXml(int number) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<InvoiceData xmlns=\"http://schemas.nav.gov.hu/OSA/3.0/data\">"
         "<invoiceNumber>MINTA-2026/" +
         std::to_string(number) +
         "</invoiceNumber><invoiceIssueDate>2026-12-12</invoiceIssueDate>"
         "<supplierName>Árvíztűrő Tükörfúrógép Kft.</supplierName>"
         "<lineDescription>Őszi szolgáltatás</lineDescription></InvoiceData>";
}

std::string AnnulmentXml(int number) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<InvoiceAnnulment xmlns=\"http://schemas.nav.gov.hu/OSA/3.0/annul\">"
         "<annulmentReference>MINTA-2026/" +
         std::to_string(number) +
         "</annulmentReference><annulmentTimestamp>2026-12-12T10:11:12.000Z"
         "</annulmentTimestamp><annulmentCode>ERRATIC_DATA</annulmentCode>"
         "<annulmentReason>Hibás adattartalom miatti technikai érvénytelenítés"
         "</annulmentReason></InvoiceAnnulment>";
}

struct VersionShape {
  std::string apiNamespace;
  // The prefix of the header and user elements ("common:" from version 3.0).
  std::string c;
  std::string commonDeclaration;
};

VersionShape ShapeOf(const std::string& version) {
  if (version == "3.0") {
    // Version 3.0 moves header and user into a separate common namespace, declared on the root
    // next to the api namespace.
    return {"http://schemas.nav.gov.hu/OSA/3.0/api",
            "common:", " xmlns:common=\"http://schemas.nav.gov.hu/NTCA/1.0/common\""};
  }
  if (version == "2.0") return {"http://schemas.nav.gov.hu/OSA/2.0/api", "", ""};
  // Any version other than 3.0 and 2.0, including 1.1, gets the 1.0 api namespace and no prefix.
  return {"http://schemas.nav.gov.hu/OSA/1.0/api", "", ""};
}

// The data of the request's invoices, Base64 as the host sends them.
std::vector<std::string> InvoiceData(int invoices) {
  std::vector<std::string> data;
  // Invoices are numbered from 1; an invoices count of zero or less yields an empty list.
  for (int i = 1; i <= invoices; ++i) data.push_back(Base64Encode(InvoiceXml(i)));
  return data;
}

// Returns the part of the request after the software element; an operation not listed here gets an
// empty body.
std::string OperationBody(const std::string& operation, const std::string& version, int invoices) {
  if (operation == "manageInvoice") {
    // Version 1.1 names the flag technicalAnnulment, later versions compressedContent; both are
    // written as false.
    std::string flag = version == "1.1" ? "technicalAnnulment" : "compressedContent";
    std::string body = "<exchangeToken>" + std::string(48, 'T') + "</exchangeToken>";
    body += "<invoiceOperations><" + flag + ">false</" + flag + ">";
    std::vector<std::string> data = InvoiceData(invoices);
    for (int i = 1; i <= invoices; ++i) {
      // Odd indexes are CREATE and even ones MODIFY; index i takes data[i - 1], the Base64 of
      // invoice i.
      body += "<invoiceOperation><index>" + std::to_string(i) + "</index><invoiceOperation>" +
              (i % 2 == 1 ? "CREATE" : "MODIFY") + "</invoiceOperation><invoiceData>" +
              data[static_cast<std::size_t>(i - 1)] + "</invoiceData></invoiceOperation>";
    }
    return body + "</invoiceOperations>";
  }
  if (operation == "manageAnnulment") {
    // Two technical annulments, each the Base64 of its annulment data.
    std::string body = "<exchangeToken>" + std::string(48, 'T') + "</exchangeToken>";
    body += "<annulmentOperations>";
    for (int i = 1; i <= 2; ++i) {
      body += "<annulmentOperation><index>" + std::to_string(i) +
              "</index><annulmentOperation>ANNUL</annulmentOperation><invoiceAnnulment>" +
              Base64Encode(AnnulmentXml(i)) + "</invoiceAnnulment></annulmentOperation>";
    }
    return body + "</annulmentOperations>";
  }
  if (operation == "queryTransactionList") {
    return "<page>1</page><insDate><dateTimeFrom>2026-12-01T00:00:00.000Z</dateTimeFrom>"
           "<dateTimeTo>2026-12-12T23:59:59.000Z</dateTimeTo></insDate>";
  }
  if (operation == "queryInvoiceDigest") {
    // The operation filter is a bare text, not an invoice.
    return "<page>1</page><invoiceDirection>OUTBOUND</invoiceDirection><invoiceQueryParams>"
           "<mandatoryQueryParams><invoiceIssueDate><dateFrom>2026-12-01</dateFrom>"
           "<dateTo>2026-12-31</dateTo></invoiceIssueDate></mandatoryQueryParams>"
           "<transactionQueryParams><invoiceOperation>CREATE</invoiceOperation>"
           "</transactionQueryParams></invoiceQueryParams>";
  }
  if (operation == "queryInvoiceChainDigest") {
    return "<page>1</page><invoiceNumber>MINTA-2026/1</invoiceNumber>"
           "<invoiceDirection>OUTBOUND</invoiceDirection><taxNumber>" +
           std::string(demo::kTaxNumber) + "</taxNumber>";
  }
  if (operation == "queryTransactionStatus") {
    return "<transactionId>4Q1HKVKJ3SE7A2RE</transactionId><returnOriginalRequest>false"
           "</returnOriginalRequest>";
  }
  if (operation == "queryTaxpayer")
    return "<taxNumber>" + std::string(demo::kTaxNumber) + "</taxNumber>";
  if (operation == "queryInvoiceStatus") {
    return "<transactionId>4Q1HKVKJ3SE7A2RE</transactionId>";
  }
  if (operation == "queryInvoiceCheck" || operation == "queryInvoiceData") {
    return "<invoiceNumberQuery><invoiceNumber>MINTA-2026/1</invoiceNumber>"
           "<invoiceDirection>OUTBOUND</invoiceDirection></invoiceNumberQuery>";
  }
  // Unknown operations leave only header, user and software in the request.
  return {};
}

}  // namespace

// Accepts "host:port" or "host:port:user:password"; a host in brackets may contain colons. For
// "[::1]:8080", hostEnd goes from 4 at ']' to 5, text[5] is ':', the host is "[::1]" and the port
// "8080". "proxy:3128:u" has no colon after the user and is refused.
std::optional<ProxyKeys> ProxyKeysFrom(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // Without brackets the host ends at the first colon; with them, at the closing bracket.
  std::size_t hostEnd = text.front() == '[' ? text.find(']') : text.find(':');
  if (hostEnd == std::string::npos) return std::nullopt;
  // Steps past ']' so that hostEnd points at the colon that must follow it.
  if (text.front() == '[') ++hostEnd;
  if (hostEnd >= text.size() || text[hostEnd] != ':') return std::nullopt;
  ProxyKeys keys;
  // "1" switches the proxy on in the settings.
  keys.CheckBoxHasznaljonProxyt = "1";
  keys.EditProxyHost = text.substr(0, hostEnd);
  std::string rest = text.substr(hostEnd + 1);
  std::size_t portEnd = rest.find(':');
  // With no further colon portEnd is npos, and substr takes the rest as the port.
  keys.EditProxyPort = rest.substr(0, portEnd);
  if (portEnd != std::string::npos) {
    std::string credentials = rest.substr(portEnd + 1);
    std::size_t userEnd = credentials.find(':');
    if (userEnd == std::string::npos) return std::nullopt;
    keys.EditProxyUserName = credentials.substr(0, userEnd);
    // Only the first colon after the user splits, so a password may itself contain colons.
    keys.EditProxyPassword = credentials.substr(userEnd + 1);
  }
  // Refuses ":80", "[]:80" and "host:" as well as a missing port.
  if (keys.EditProxyHost.empty() || keys.EditProxyHost == "[]" || keys.EditProxyPort.empty()) {
    return std::nullopt;
  }
  return keys;
}

std::string RequestXml(const std::string& operation, const std::string& version,
                       const std::string& requestId, int invoices) {
  VersionShape shape = ShapeOf(version);
  // The signature text is requestId, timestamp and signing key in that order. For 2.0 and 3.0 the
  // element carries this concatenation unhashed.
  std::string unsigned_ = requestId + kSignatureTimestamp + demo::kSigningKey;
  // Version 1.1 requests leave the host finished, signed the way that
  // version wants (SHA-512, with the CRC32 of each invoice): the program
  // sends them as they are.
  std::string signature = unsigned_;
  if (version == "1.1") {
    if (operation == "manageInvoice") {
      for (const std::string& data : InvoiceData(invoices)) {
        // The CRC32 is taken over each invoice's Base64 text, not the decoded XML, and appended in
        // decimal.
        uLong crc =
            crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        signature += std::to_string(crc);
      }
    }
    signature = Sha512Hex(signature);
  }
  std::string root = operation;
  // Upper-cases the first letter and appends "Request": manageInvoice gives ManageInvoiceRequest.
  root[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
  root += "Request";
  // Header and user elements get the version's prefix; software and the body stay in the default
  // namespace.
  const std::string& c = shape.c;
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<" + root + " xmlns=\"" +
         shape.apiNamespace + "\"" + shape.commonDeclaration + ">\n  <" + c + "header>\n    <" + c +
         "requestId>" + requestId + "</" + c + "requestId>\n    <" + c + "timestamp>" +
         kRequestTimestamp + "</" + c + "timestamp>\n    <" + c + "requestVersion>" + version +
         "</" + c + "requestVersion>\n    <" + c + "headerVersion>1.0</" + c +
         "headerVersion>\n  </" + c + "header>\n  <" + c + "user>\n    <" + c + "login>" +
         demo::kTechnicalUser + "</" + c + "login>\n    <" + c + "passwordHash>" +
         Sha512Hex(demo::kTechnicalPassword) + "</" + c + "passwordHash>\n    <" + c +
         "taxNumber>" + demo::kTaxNumber + "</" + c + "taxNumber>\n    <" + c +
         "requestSignature>" + signature + "</" + c + "requestSignature>\n  </" + c +
         "user>\n  <software><softwareId>HU12345678ORVENTO1" +
         "</softwareId><softwareName>Tobrin</softwareName></software>\n  " +
         OperationBody(operation, version, invoices) + "\n</" + root + ">\n";
}

std::vector<PreparedRequest> PrepareProgramFolder(const std::string& folder,
                                                  const FolderPreparationOptions& options) {
  namespace fs = std::filesystem;
  // Made absolute so that the local database path stored in the first database does not depend on
  // the working folder.
  fs::path base = fs::absolute(folder);
  fs::create_directories(base / "requests");

  // Computed before either database is written, because the first database's row refers to it.
  std::string localDatabase = (base / (options.companyDatabase + ".mdb")).string();
  // Settings in INI form with CR LF line ends under one section; the proxy values are written
  // exactly as given in options.proxy.
  WriteText((base / "Tobrin.zip").string(),
            "[Beallitasok]\r\nABNev=" + options.companyDatabase + "\r\nNAVOnlineTecnUser=" +
                demo::kTechnicalUser + "\r\nNAVOnlineTecnPass=" + demo::kTechnicalPassword +
                "\r\nNAVOnlineUserCegAdoszam=" + demo::kTaxNumber + "\r\nNAVOnlineXMLalairokulcs=" +
                demo::kSigningKey + "\r\nNAVOnlineXMLcserekulcs=" + demo::kExchangeKey +
                "\r\nCheckBoxHasznaljonProxyt=" + options.proxy.CheckBoxHasznaljonProxyt +
                "\r\nEditProxyHost=" + options.proxy.EditProxyHost +
                "\r\nEditProxyPort=" + options.proxy.EditProxyPort +
                "\r\nEditProxyUserName=" + options.proxy.EditProxyUserName +
                "\r\nEditProxyPassword=" + options.proxy.EditProxyPassword + "\r\n");
  // The list of local databases: one row points at a file that does not exist, the other at the
  // company database created next.
  jetdb::WriteDatabase((base / "Tobdef32.dll").string(), demo::kDatabasePassword,
                       {{"tb_helyi_adatbazisok",
                         {"tb_hab_adatb_neve", "tb_hab_lokalis_fajlnev", "tb_hab_megjegyzes"},
                         {{"Bemutató Kft.", "/nincs/ilyen.mdb", std::nullopt},
                          {options.companyDatabase, localDatabase, "a bemutató cége"}}}});
  // The company database holds one invoice row whose number matches invoice 1 of the requests.
  jetdb::WriteDatabase(
      localDatabase, demo::kDatabasePassword,
      {{"tb_szamlak", {"szamlaszam", "vevo"}, {{"MINTA-2026/1", "Árvíztűrő Tükörfúrógép Kft."}}}});

  std::vector<PreparedRequest> requests;
  // Shared by both loops, so request ids run from RIDORV1001 to RIDORV1029 without repeats.
  int serial = 1;
  for (const char* version : kVersions) {
    for (const char* operation : kOperations) {
      // Files are named operation_version.xml, for example queryTaxpayer_3.0.xml.
      std::string name = std::string(operation) + "_" + version + ".xml";
      std::string path = (base / "requests" / name).string();
      std::string requestId = "RIDORV" + std::to_string(1000 + serial++);
      WriteText(path, RequestXml(operation, version, requestId, options.invoicesPerRequest));
      requests.push_back({operation, version, path});
    }
  }
  // The later operations get files only for versions 2.0 and 3.0.
  for (const char* version : kLaterVersions) {
    for (const char* operation : kLaterOperations) {
      std::string name = std::string(operation) + "_" + version + ".xml";
      std::string path = (base / "requests" / name).string();
      std::string requestId = "RIDORV" + std::to_string(1000 + serial++);
      WriteText(path, RequestXml(operation, version, requestId, options.invoicesPerRequest));
      requests.push_back({operation, version, path});
    }
  }
  return requests;
}
