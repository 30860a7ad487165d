/*
 * Hashes text with SHA3-512 through OpenSSL's EVP digest interface and returns the digest as
 * upper-case hexadecimal; the single-text form hashes a list of one piece.
 */
#include "crypto/Sha3.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace {

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string SHA3_512_kodolas(std::string_view KodolandoSzoveg) {
  return SHA3_512_kodolas({KodolandoSzoveg});
}

std::string SHA3_512_kodolas(std::initializer_list<std::string_view> pieces) {
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  // length becomes 64 for SHA3-512, giving 128 digits.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  bool hashed = context && EVP_DigestInit_ex(context.get(), EVP_sha3_512(), nullptr) == 1;
  for (std::string_view piece : pieces) {
    // Once a step fails the rest are skipped, and the failure is thrown below.
    hashed = hashed && EVP_DigestUpdate(context.get(), piece.data(), piece.size()) == 1;
  }
  if (!hashed || EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
    throw std::runtime_error("SHA3-512 digest failed");
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: byte 0x3A becomes "3A".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}
