/*
 * Decodes the service's exchange token in two steps: lenient Base64 to bytes, then AES-128-ECB
 * decryption keyed with the key's bytes. The result must be printable ASCII before it is returned
 * as UTF-8. DecodeToken converts between UTF-8 and the code page around each step and logs each
 * stage with the key masked. Any failure in these steps, whatever its type, is logged once and
 * rethrown as std::runtime_error with its text.
 */
#include "nav/TokenDecoder.h"

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "core/Log.h"

namespace {

constexpr std::size_t kAesBlockSize = 16;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// Values of the standard alphabet; every other byte stays 0.
constexpr std::array<unsigned char, 256> kBase64Values = [] {
  // Zero-initialised, so bytes outside the alphabet, '=' included, decode as 0.
  std::array<unsigned char, 256> values{};
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    values[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
  }
  return values;
}();

// The key stays out of the log: one '*' per character keeps the line's shape.
std::string MaskedKey(const std::string& key) {
  std::string masked;
  for (char c : key) {
    // Skips UTF-8 continuation bytes (10xxxxxx), so a multi-byte character gives one '*': "aé"
    // (three bytes) becomes "**".
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) masked += '*';
  }
  return masked;
}

// The XML Base64 type allows whitespace anywhere in the text.
std::string WithoutXmlWhitespace(const std::string& text) {
  std::string kept;
  kept.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') kept += c;
  }
  return kept;
}

// A real token is a UUID followed by letters and digits.
bool IsTokenText(const std::string& bytes) {
  if (bytes.empty()) return false;
  for (char c : bytes) {
    // Accepts only printable ASCII, 0x20 to 0x7E; one control or non-ASCII byte rejects the whole
    // text, whether char is signed or not.
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

std::string DecodeBase64Lenient(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '=') --end;
  // Only trailing '=' count as padding; this flag decides whether leftover bits may add a byte
  // below.
  const bool padded = end != text.size();
  text = text.substr(0, end);

  std::string bytes;
  bytes.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (char c : text) {
    // Only the low bits are ever read, so the unsigned shift dropping high ones does no harm.
    bits = (bits << 6) | kBase64Values[static_cast<unsigned char>(c)];
    bitCount += 6;
    if (bitCount >= 8) {
      bitCount -= 8;
      bytes += static_cast<char>((bits >> bitCount) & 0xFF);
    }
  }
  // For "TWE" the loop gives "Ma" and two zero bits are left, so nothing is added; for "TWF" the
  // leftover is 0x40 and one more byte is appended.
  if (!padded && bitCount > 0) {
    // The leftover bits start the next byte, in its high bits.
    auto leftover = static_cast<unsigned char>((bits << (8 - bitCount)) & 0xFF);
    if (leftover != 0) bytes += static_cast<char>(leftover);
  }
  return bytes;
}

std::string DecryptAes128Ecb(const std::string& data, const std::string& key) {
  if (data.empty()) return {};
  if (key.size() != kAesBlockSize) throw std::runtime_error("Invalid key size");
  if (data.size() % kAesBlockSize != 0) {
    throw std::runtime_error("Invalid data size: " + std::to_string(data.size()) +
                             " bytes are not a whole number of 16-byte AES blocks");
  }
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
  if (!context ||
      EVP_DecryptInit_ex(context.get(), EVP_aes_128_ecb(), nullptr,
                         reinterpret_cast<const unsigned char*>(key.data()), nullptr) != 1) {
    throw std::runtime_error("The AES-128 cipher cannot be set up");
  }
  // One block more than the input is the room EVP_DecryptUpdate may need; the resize below cuts to
  // the bytes written, padding removed: 32 bytes ending in 0x05 give 27.
  std::string plain(data.size() + kAesBlockSize, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  int written = 0;
  int finalWritten = 0;
  if (EVP_DecryptUpdate(context.get(), out, &written,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size())) != 1) {
    throw std::runtime_error("Invalid data");
  }
  // OpenSSL checks the PKCS#7 padding here exactly as the service pads:
  // a last byte n from 1 to 16, and the n last bytes all equal to n.
  if (EVP_DecryptFinal_ex(context.get(), out + written, &finalWritten) != 1) {
    throw std::runtime_error("Invalid data");
  }
  plain.resize(static_cast<std::size_t>(written + finalWritten));
  return plain;
}

std::string DecodeToken(const std::string& ElkodoltString, const std::string& KucsString, Log& log,
                        const CodePage& codePage) {
  // Masked once and reused, so the key itself never reaches the log lines written here.
  const std::string maskedKey = MaskedKey(KucsString);
  std::string VisszaFejtettSting;
  std::string failure;
  try {
    log.add("Token Base64 dekódolás indul. Elkod string: \"" + ElkodoltString +
            "\" Kulcs string: \"" + maskedKey + "\" ");
    std::string Base64bolKikodoltString =
        DecodeBase64Lenient(WithoutXmlWhitespace(codePage.fromUtf8(ElkodoltString)));
    // Converted to UTF-8 only for this log line; the raw bytes go on to decryption.
    log.add("Token Decrypt indul. Base64 string: \"" + codePage.toUtf8(Base64bolKikodoltString) +
            "\" Kulcs string: \"" + maskedKey + "\" ");
    const std::string plain =
        DecryptAes128Ecb(Base64bolKikodoltString, codePage.fromUtf8(KucsString));
    if (!IsTokenText(plain)) throw std::runtime_error("Invalid data");
    VisszaFejtettSting = codePage.toUtf8(plain);
    log.add("Token dekódolás és decryptálás rendben. Visszafejtett sting: \"" + VisszaFejtettSting +
            "\" ");
    return VisszaFejtettSting;
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "Unknown error while decoding the token";
  }
  log.add("Token dekódolás és decryptálás hibára futott: \"" + failure + "\" ");
  throw std::runtime_error(failure);
}
