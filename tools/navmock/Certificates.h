#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace navmock {

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Certificate = std::unique_ptr<X509, X509Free>;
using PrivateKey = std::unique_ptr<EVP_PKEY, KeyFree>;

// A certificate authority made for one run of the stand-in and the server
// certificate it signed for the given host names. Nothing is kept on disk
// but the CA certificate a client is told to trust.
struct TlsIdentity {
  std::string caPem;
  Certificate serverCertificate;
  PrivateKey serverKey;
};

// Throws std::runtime_error with OpenSSL's message when anything fails.
TlsIdentity MakeTlsIdentity(const std::vector<std::string>& hostNames);

}  // namespace navmock
