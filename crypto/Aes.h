#pragma once

#include <string>
#include <string_view>

// What a decryption gives: the plain bytes, or the text of its failure.
struct DecryptResult {
  std::string bytes;
  std::string failure;  // empty on success

  bool ok() const { return failure.empty(); }
};

// AES-128-ECB decryption with PKCS#7 padding. Fails with "Invalid key size"
// (a key of other than 16 bytes), a text naming the data size (data that is
// not a whole number of 16-byte blocks) or "Invalid data" (the padding does
// not check out). Empty data decrypts to empty, whatever the key.
DecryptResult DecryptAes128Ecb(std::string_view data, std::string_view key);
