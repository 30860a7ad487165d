#include "crypto/Base64.h"

#include <openssl/evp.h>

#include <stdexcept>

std::string Base64Encode(std::string_view bytes) {
  // EVP_EncodeBlock takes an int length; in pieces of whole 3-byte groups
  // any size encodes the same as in one go.
  constexpr std::size_t kPiece = 3 * 1024 * 1024;
  std::string encoded;
  encoded.reserve(4 * ((bytes.size() + 2) / 3));
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    std::string_view piece = bytes.substr(at, kPiece);
    std::string out(4 * ((piece.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                 reinterpret_cast<const unsigned char*>(piece.data()),
                                 static_cast<int>(piece.size()));
    if (length < 0) throw std::runtime_error("Base64 encoding failed");
    encoded.append(out, 0, static_cast<std::size_t>(length));
  }
  return encoded;
}
