#include "nav/answer/TokenDecoder.h"

#include <stdexcept>

#include "core/Log.h"
#include "core/Utf8.h"
#include "crypto/Aes.h"
#include "crypto/Base64.h"

namespace {

// The key stays out of the log: one '*' per character keeps the line's shape.
std::string MaskedKey(const std::string& key) {
  std::string masked;
  for (char c : key) {
    if (!IsUtf8Continuation(c)) masked += '*';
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

bool IsPrintableAscii(char c) { return c >= 0x20 && c <= 0x7E; }

// The decoded bytes are cipher text, not text in any code page: each byte
// outside printable ASCII is shown as \xNN, so the log line stays one line of
// valid text whatever the answer held.
std::string EscapedBytes(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : bytes) {
    if (IsPrintableAscii(c)) {
      shown += c;
    } else {
      auto byte = static_cast<unsigned char>(c);
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0F];
    }
  }
  return shown;
}

// A real token is a UUID followed by letters and digits.
bool IsTokenText(const std::string& bytes) {
  if (bytes.empty()) return false;
  for (char c : bytes) {
    if (!IsPrintableAscii(c)) return false;
  }
  return true;
}

}  // namespace

std::string DecodeToken(const std::string& ElkodoltString, const std::string& KucsString, Log& log,
                        const CodePage& codePage) {
  const std::string maskedKey = MaskedKey(KucsString);
  std::string VisszaFejtettSting;
  std::string failure;
  try {
    log.add("Token Base64 dekódolás indul. Elkod string: \"" + ElkodoltString +
            "\" Kulcs string: \"" + maskedKey + "\" ");
    std::string Base64bolKikodoltString =
        DecodeBase64Lenient(WithoutXmlWhitespace(codePage.fromUtf8(ElkodoltString)));
    log.add("Token Decrypt indul. Base64 string: \"" + EscapedBytes(Base64bolKikodoltString) +
            "\" Kulcs string: \"" + maskedKey + "\" ");
    DecryptResult plain = DecryptAes128Ecb(Base64bolKikodoltString, codePage.fromUtf8(KucsString));
    if (!plain.ok()) throw std::runtime_error(plain.failure);
    if (!IsTokenText(plain.bytes)) throw std::runtime_error("Invalid data");
    VisszaFejtettSting = codePage.toUtf8(plain.bytes);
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
