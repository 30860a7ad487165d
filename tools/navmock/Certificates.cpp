/*
 * Makes a throwaway TLS identity in memory: a fresh self-signed certificate authority and a server
 * certificate it signs for the given host names, each with its own P-256 key. MakeTlsIdentity
 * drives it: NewKey for each key, MakeCertificate first for the CA, which signs itself, then for
 * the server with the CA as issuer, and ToPem turns the CA into text a client can trust. Every
 * OpenSSL failure goes through fail, which throws std::runtime_error. The CA's certificate and key
 * are freed when MakeTlsIdentity returns; only its PEM text survives.
 */
#include "Certificates.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace navmock {
namespace {

// 30 × 24 × 3600 = 2,592,000 seconds after now becomes notAfter.
constexpr long kValiditySeconds = 30L * 24 * 3600;

// ERR_get_error takes the oldest entry off OpenSSL's per-thread error queue; with an empty queue
// the reason stays "unknown error".
[[noreturn]] void fail(const std::string& what) {
  unsigned long code = ERR_get_error();
  char reason[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
  throw std::runtime_error("navmock: " + what + ": " + reason);
}

PrivateKey NewKey() {
  // P-256 keys are made in a millisecond; RSA would slow every test down.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) fail("cannot make a key");
  return PrivateKey(key);
}

// The context names the issuer, which "keyid:always" and "hash" need to compute their values; the
// extension is freed at once because X509_add_ext stores its own copy.
void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (extension == nullptr) fail("cannot make the extension " + value);
  int added = X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
  if (added != 1) fail("cannot add the extension " + value);
}

// issuer == nullptr makes a self-signed certificate authority.
Certificate MakeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer,
                            EVP_PKEY* issuerKey, const std::vector<std::string>& hostNames) {
  Certificate certificate(X509_new());
  if (!certificate) fail("cannot make a certificate");
  X509* cert = certificate.get();
  unsigned char serial[8];
  if (RAND_bytes(serial, sizeof serial) != 1) fail("no random serial");
  // Clearing the top bit keeps the 8-byte serial positive, since a DER integer with its high bit
  // set reads as negative.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  bool serialSet = number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
  BN_free(number);
  if (!serialSet) fail("cannot set the serial");

  // The value 2 means X.509 version 3, the version that carries extensions.
  X509_set_version(cert, 2);
  // notBefore lies an hour in the past, so a client whose clock runs a little behind still accepts
  // the certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), kValiditySeconds);
  // The public key is set before any extension because the "hash" subject key identifier is
  // computed from it.
  if (X509_set_pubkey(cert, key) != 1) fail("cannot set the public key");
  X509_NAME* subject = X509_get_subject_name(cert);
  auto text = [](const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.c_str());
  };
  X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8, text("navmock"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, text(commonName), -1, -1, 0);
  // For the CA the issuer name is its own subject, which is what makes it self-signed.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject);

  X509* signer = issuer ? issuer : cert;
  if (issuer == nullptr) {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(cert, signer, NID_subject_key_identifier, "hash");
  } else {
    AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, signer, NID_key_usage, "critical,digitalSignature");
    AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
    AddExtension(cert, signer, NID_subject_key_identifier, "hash");
    // "keyid:always" copies the issuer's subject key identifier, which the CA got from its own
    // "hash" extension.
    AddExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    std::string names;
    // Builds a list such as "DNS:localhost,DNS:nav.test" from {"localhost", "nav.test"}; an empty
    // list adds no subjectAltName at all.
    for (const std::string& host : hostNames) {
      if (!names.empty()) names += ",";
      names += "DNS:" + host;
    }
    if (!names.empty()) AddExtension(cert, signer, NID_subject_alt_name, names);
  }
  // X509_sign returns the signature size, so 0 is its failure; for the CA issuerKey is its own
  // key.
  if (X509_sign(cert, issuerKey, EVP_sha256()) == 0) fail("cannot sign the certificate");
  return certificate;
}

std::string ToPem(X509* certificate) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) fail("cannot write the CA");
  char* data = nullptr;
  // The pointer refers into the BIO's buffer, so the bytes are copied into the string before the
  // BIO is freed.
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

// The first host name becomes the server's common name; with no host names the name is "navmock"
// and no subjectAltName is added.
TlsIdentity MakeTlsIdentity(const std::vector<std::string>& hostNames) {
  PrivateKey caKey = NewKey();
  Certificate ca = MakeCertificate(caKey.get(), "navmock CA", nullptr, caKey.get(), {});
  TlsIdentity identity;
  identity.serverKey = NewKey();
  identity.serverCertificate =
      MakeCertificate(identity.serverKey.get(), hostNames.empty() ? "navmock" : hostNames.front(),
                      ca.get(), caKey.get(), hostNames);
  identity.caPem = ToPem(ca.get());
  return identity;
}

}  // namespace navmock
