/*
 * Table-driven test of DecryptAes128Ecb under one 16-byte key. Each row gives the encrypted data,
 * the key and either the plaintext or the exact failure text. The parameterized test checks for
 * every row that failure, ok() and bytes all agree with it. Rows built with a final false argument
 * encrypt a hand-made 16-byte block whose last byte is the padding byte under test. Each instance
 * is named after its row's description through RowName.
 */
#include "crypto/Aes.h"

#include <gtest/gtest.h>

#include <string>

#include "support/RowName.h"
#include "support/TestCipher.h"

namespace {

const std::string kKey = "0123456789abcdef";

struct DecryptCase {
  const char* what;
  std::string data;
  std::string key;
  std::string bytes;    // expected on success
  std::string failure;  // expected failure text; empty for a success
};

// 15 filler bytes plus `last` make exactly one 16-byte AES block.
std::string BlockWithLastByte(char last) { return std::string(15, 'x') + last; }

// Order matters in the rules the rows pin down. An empty input succeeds even with a bad key, and a
// bad key is reported before a bad size, as "abcd" with "short" shows. In the incomplete-block
// row, "token" encrypts to one 16-byte block, and the 4 extra bytes give the 20 named in the
// message.
const DecryptCase kDecryptCases[] = {
    {"a token", EncryptAes128Ecb("364b4544-ddb5-4b3d", kKey), kKey, "364b4544-ddb5-4b3d", ""},
    {"whole blocks lose a whole padding block",
     EncryptAes128Ecb("364b4544-ddb5-4b3d-8990-2447dcc1", kKey), kKey,
     "364b4544-ddb5-4b3d-8990-2447dcc1", ""},
    {"empty data, any key", "", "short", "", ""},
    {"short key", EncryptAes128Ecb("token", kKey), "short", "", "Invalid key size"},
    {"17-byte key", EncryptAes128Ecb("token", kKey), kKey + "!", "", "Invalid key size"},
    {"key checked before the size", "abcd", "short", "", "Invalid key size"},
    {"incomplete block", EncryptAes128Ecb("token", kKey) + "abcd", kKey, "",
     "Invalid data size: 20 bytes are not a whole number of 16-byte AES blocks"},
    {"padding byte 0", EncryptAes128Ecb(BlockWithLastByte('\0'), kKey, false), kKey, "",
     "Invalid data"},
    {"padding byte 17", EncryptAes128Ecb(BlockWithLastByte('\x11'), kKey, false), kKey, "",
     "Invalid data"},
    {"padding bytes unequal", EncryptAes128Ecb(std::string(14, 'x') + "\x01\x02", kKey, false),
     kKey, "", "Invalid data"},
    {"padding of one byte", EncryptAes128Ecb(BlockWithLastByte('\x01'), kKey, false), kKey,
     std::string(15, 'x'), ""},
};

// The row's name, not its bytes, in the test's listing.
void PrintTo(const DecryptCase& c, std::ostream* out) { *out << c.what; }

class Decrypt : public testing::TestWithParam<DecryptCase> {};

TEST_P(Decrypt, GivesTheBytesOrTheFailure) {
  const DecryptCase& c = GetParam();
  DecryptResult result = DecryptAes128Ecb(c.data, c.key);
  EXPECT_EQ(result.failure, c.failure);
  // A result counts as ok exactly when its failure text is empty, so both are checked together.
  EXPECT_EQ(result.ok(), c.failure.empty());
  EXPECT_EQ(result.bytes, c.bytes);
}

// Each instance is named after its row's description rather than its bytes.
INSTANTIATE_TEST_SUITE_P(DecryptAes128Ecb, Decrypt, testing::ValuesIn(kDecryptCases),
                         [](const testing::TestParamInfo<DecryptCase>& info) {
                           return RowName(info.param.what);
                         });

}  // namespace
