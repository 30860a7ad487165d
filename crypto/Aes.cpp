/*
 * Decrypts AES-128-ECB data with OpenSSL's EVP interface, checking sizes before any cipher work
 * and freeing the context on every return through a unique_ptr deleter.
 */
#include "crypto/Aes.h"

#include <openssl/evp.h>

#include <memory>
#include <utility>

namespace {

constexpr std::size_t kAesBlockSize = 16;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

}  // namespace

DecryptResult DecryptAes128Ecb(std::string_view data, std::string_view key) {
  // Empty data returns success before the key is looked at.
  if (data.empty()) return {};
  if (key.size() != kAesBlockSize) return {{}, "Invalid key size"};
  if (data.size() % kAesBlockSize != 0) {
    return {{},
            "Invalid data size: " + std::to_string(data.size()) +
                " bytes are not a whole number of 16-byte AES blocks"};
  }
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  if (!context ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()), nullptr) != 1) {
    return {{}, "The AES-128 cipher cannot be set up"};
  }
  // OpenSSL may write up to one block past the input length, so the buffer has a block of room.
  std::string plain(data.size() + kAesBlockSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  int written = 0;
  int finalWritten = 0;
  if (EVP_DecryptUpdate(context.get(), out, &written,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size())) != 1) {
    return {{}, "Invalid data"};
  }
  // OpenSSL checks the PKCS#7 padding here exactly as the service pads:
  // a last byte n from 1 to 16, and the n last bytes all equal to n.
  if (EVP_DecryptFinal_ex(context.get(), out + written, &finalWritten) != 1) {
    return {{}, "Invalid data"};
  }
  // With padding on, the update call holds back the last block: 32 bytes ending in padding 5 give
  // 16 then 11, a 27-byte result.
  plain.resize(static_cast<std::size_t>(written + finalWritten));
  return {std::move(plain), {}};
}
