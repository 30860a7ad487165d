#include "crypto/Base64.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace {

// Values of the standard alphabet; every other byte stays 0.
constexpr std::array<unsigned char, 256> kBase64Values = [] {
  std::array<unsigned char, 256> values{};
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
  }
  return values;
}();

}  // namespace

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

std::string DecodeBase64Lenient(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '=') --end;
  const bool padded = end != text.size();
  text = text.substr(0, end);

  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (char c : text) {
    bits = (bits << 6) | kBase64Values[static_cast<unsigned char>(c)];
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      bytes += static_cast<char>((bits >> bitCount) & 0xFF);
    }
  }
  if (!padded && bitCount > 0) {
    // The leftover bits start the next byte, in its high bits.
    auto leftover = static_cast<unsigned char>((bits << (8 - bitCount)) & 0xFF);
    if (leftover != 0) bytes += static_cast<char>(leftover);
  }
  return bytes;
}
