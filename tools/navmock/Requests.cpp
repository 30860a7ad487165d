#include "Requests.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>

#include "Answers.h"

namespace navmock {
namespace {

// Hashes the whole text in one EVP_Digest call and writes each byte as two upper-case hex digits,
// high nibble first. For example, byte 0xA7 becomes "A7", so a SHA-512 digest gives 128
// characters. Throws runtime_error if OpenSSL reports failure.
std::string DigestHex(const EVP_MD* md, const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, md, nullptr) != 1) {
    throw std::runtime_error("navmock: digest failed");
  }
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 0x0F];
  }
  return out;
}

// Keeps only the digits of the first 19 characters, which drops the fraction and the zone:
// "2026-12-12T10:11:12.000Z" gives "20261212101112". A shorter string yields just the digits it
// has.
std::string CompactTimestamp(const std::string& timestamp) {
  std::string digits;
  for (char c : timestamp.substr(0, 19)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

// Puts the content in unchanged, so callers escape it where needed, as MakeRequest does for the
// user.
std::string Element(const std::string& name, const std::string& content) {
  return "<" + name + ">" + content + "</" + name + ">";
}

}  // namespace

std::string Sha3Hex(const std::string& text) { return DigestHex(EVP_sha3_512(), text); }

std::string UnhashedSignature(const std::string& requestId, const std::string& timestamp,
                              const std::string& signingKey) {
  return requestId + CompactTimestamp(timestamp) + signingKey;
}

std::string ServiceSignature(const std::string& version, const std::string& requestId,
                             const std::string& timestamp, const std::string& signingKey,
                             const std::vector<InvoiceOperation>& invoices) {
  std::string text = UnhashedSignature(requestId, timestamp, signingKey);
  // Only the exact string "1.1" takes this path; "2.0", "3.0" and any other version use SHA3-512
  // below.
  if (version == "1.1") {
    for (const InvoiceOperation& invoice : invoices) {
      // The CRC32 starts at 0, covers the Base64 text as given, and is appended in decimal.
      uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(invoice.data.data()),
                        static_cast<uInt>(invoice.data.size()));
      text += std::to_string(crc);
    }
    return DigestHex(EVP_sha512(), text);
  }
  for (const InvoiceOperation& invoice : invoices) {
    // The index hash covers the operation followed by the data, e.g. the SHA3 of "CREATE" plus the
    // Base64.
    text += Sha3Hex(invoice.operation + invoice.data);
  }
  return Sha3Hex(text);
}

std::string MakeRequest(const RequestOptions& o) {
  // "3.0" and "2.0" get their own api namespace; any other version, 1.1 included, gets the 1.0
  // one.
  bool v3 = o.version == "3.0";
  std::string ns = v3                   ? "http://schemas.nav.gov.hu/OSA/3.0/api"
                   : o.version == "2.0" ? "http://schemas.nav.gov.hu/OSA/2.0/api"
                                        : "http://schemas.nav.gov.hu/OSA/1.0/api";
  // Only 3.0 uses prefixes. Plain 3.0 writes "common:" for header and user elements and leaves the
  // api elements unprefixed. Generated 3.0 writes "ns2:" for the api elements instead. Other
  // versions have no prefixes at all.
  bool generated = v3 && o.generatedPrefixes;
  std::string c = v3 && !generated ? "common:" : "";
  std::string a = generated ? "ns2:" : "";  // the api namespace's elements
  std::string root = o.operation;
  // "manageInvoice" becomes "ManageInvoiceRequest", or "ns2:ManageInvoiceRequest" with generated
  // prefixes.
  if (!root.empty()) root[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
  root = a + root + "Request";

  std::string signature =
      o.sign ? ServiceSignature(o.version, o.requestId, o.timestamp, o.signingKey, o.invoices)
             : UnhashedSignature(o.requestId, o.timestamp, o.signingKey);
  std::string body;
  body +=
      Element(c + "header",
              Element(c + "requestId", o.requestId) + Element(c + "timestamp", o.timestamp) +
                  Element(c + "requestVersion", o.version) + Element(c + "headerVersion", "1.0"));
  body += Element(c + "user", Element(c + "login", EscapeXml(o.user)) + "<" + c +
                                  "passwordHash cryptoType=\"SHA-512\">" + std::string(128, '0') +
                                  "</" + c + "passwordHash>" +
                                  Element(c + "taxNumber", demo::kTaxNumber) + "<" + c +
                                  "requestSignature cryptoType=\"SHA3-512\">" + signature + "</" +
                                  c + "requestSignature>");
  body += Element(a + "software", Element(a + "softwareId", "HU12345678ORVENTO1") +
                                      Element(a + "softwareName", "Tobrin"));
  // Without invoices, neither the exchange token nor the operations list is written. Operation
  // indexes count from 1.
  if (!o.invoices.empty()) {
    std::string operations = Element(a + "compressedContent", "false");
    int index = 1;
    for (const InvoiceOperation& invoice : o.invoices) {
      operations += Element(a + "invoiceOperation",
                            Element(a + "index", std::to_string(index++)) +
                                Element(a + "invoiceOperation", invoice.operation) +
                                Element(a + "invoiceData", invoice.data));
    }
    body += Element(a + "exchangeToken", "0123456789abcdef0123456789abcdef0123456789abcdef");
    body += Element(a + "invoiceOperations", operations);
  }
  if (o.operation == "queryTransactionStatus") {
    body += Element(a + "transactionId", "2O5J1G0SMZ8RX4KH");
  }
  if (o.operation == "queryTaxpayer") body += Element(a + "taxNumber", demo::kTaxNumber);

  const std::string common = "http://schemas.nav.gov.hu/NTCA/1.0/common";
  // Generated style makes common the default namespace and binds ns2 to the api one. Otherwise the
  // api namespace is the default, and 3.0 also binds the common prefix.
  std::string declarations = generated ? " xmlns=\"" + common + "\" xmlns:ns2=\"" + ns + "\""
                                       : " xmlns=\"" + ns + "\"";
  if (v3 && !generated) declarations += " xmlns:common=\"" + common + "\"";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + declarations + ">" + body + "</" +
         root + ">\n";
}

}  // namespace navmock
