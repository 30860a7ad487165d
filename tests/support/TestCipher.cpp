/*
 * Encrypts a test's plaintext with OpenSSL's AES-128-ECB. The key supplies 16 bytes, and ECB uses
 * no IV, so nullptr is passed.
 */
#include "support/TestCipher.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

std::string EncryptAes128Ecb(const std::string& plain, const std::string& key, bool pkcs7) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          EVP_CIPHER_CTX_free);
  EVP_EncryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr,
                     reinterpret_cast<const unsigned char*>(key.data()), nullptr);
  // With padding off, the plaintext's length must be a multiple of 16, or EncryptFinal fails and a
  // logic_error follows.
  EVP_CIPHER_CTX_set_padding(context.get(), pkcs7 ? 1 : 0);
  // Padding adds at most one 16-byte block: 20 bytes encrypt to 32, and 16 bytes with PKCS#7
  // become 32 too, the last block being all padding.
  std::string out(plain.size() + 16, '\0');
  int written = 0, finalWritten = 0;
  auto* buffer = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_EncryptUpdate(context.get(), buffer, &written,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), buffer + written, &finalWritten) != 1) {
    throw std::logic_error("test encryption failed");
  }
  // The buffer is cut to what update and final actually wrote.
  out.resize(static_cast<std::size_t>(written + finalWritten));
  return out;
}
