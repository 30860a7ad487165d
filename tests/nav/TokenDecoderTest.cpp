#include "nav/answer/TokenDecoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "core/Log.h"
#include "crypto/Base64.h"
#include "support/LogLines.h"
#include "support/TestCipher.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kStartLine = "Token Base64 dekódolás indul. Elkod string: \"";
const std::string kFailedLine = "Token dekódolás és decryptálás hibára futott: \"";

// The decoded bytes may hold line breaks, which the log turns into several
// lines; comparing with the same messages added to a log of our own keeps
// that out of the assertions.
Lines LoggedAs(const Lines& messages) {
  Log log;
  for (const std::string& message : messages) log.add(message);
  return Messages(log);
}

std::string DecryptLine(const std::string& encoded, const CodePage& codePage,
                        const std::string& stars = "****************") {
  return "Token Decrypt indul. Base64 string: \"" +
         EscapedBytes(DecodeBase64Lenient(codePage.fromUtf8(encoded))) + "\" Kulcs string: \"" +
         stars + "\" ";
}

// The failure text DecodeToken throws; empty when it returns.
std::string FailureOf(const std::string& encoded, const std::string& key, Log& log,
                      const CodePage& codePage) {
  try {
    DecodeToken(encoded, key, log, codePage);
  } catch (const std::runtime_error& failure) {
    return failure.what();
  }
  return {};
}

}  // namespace

TEST(DecodeToken, DecodesTheServiceTokensAndLogsEachStepWithTheKeyMasked) {
  struct Case {
    std::string key, encoded, token;
  };
  const std::vector<Case> cases = {
      {"a6c541OYMO0POHYS",
       "d+kuTTIAB56CcUzDX6yjU5VCJam6RUGzH20I/S+vO5YZYBx9eTyHCtoZwY19J/eAaRSM3162pU6djWsLFr+yFA==",
       "364b4544-ddb5-4b3d-8990-2447dcc1e1a74BP9PKDUINQ4"},
      {"3de02VIKJ21BMJBB",
       "AAMZHPDEz4qtFCV8Y80ivRdklRddREXuCUuMY0m+xXoITT6f+8YjDBF36Zo/apmh0BiW3a0U8zkoCRoJRxEUgw==",
       "6a46f5e3-c0a9-4767-a3f9-4b2cb10c589834EBK16ZALG0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Log log;
    EXPECT_EQ(DecodeToken(c.encoded, c.key, log, CodePage("UTF-8")), c.token);
    EXPECT_EQ(Messages(log),
              LoggedAs({kStartLine + c.encoded + "\" Kulcs string: \"****************\" ",
                        DecryptLine(c.encoded, CodePage("UTF-8")),
                        "Token dekódolás és decryptálás rendben. Visszafejtett sting: \"" +
                            c.token + "\" "}));
    for (const std::string& line : log.texts()) {
      EXPECT_EQ(line.find(c.key), std::string::npos) << "the key shows in clear: " << line;
    }
  }
}

TEST(DecodeToken, ShowsTheDecodedBytesOutsidePrintableAsciiAsHex) {
  // The decoded bytes are cipher text: whatever they hold, the line is one
  // line of valid UTF-8 that shows every byte.
  struct Case {
    std::string name, bytes, codePage, shown;
  };
  const std::vector<Case> cases = {
      {"printable ASCII as it is", "ABC xyz ~!\\\"", "UTF-8", "ABC xyz ~!\\\""},
      {"a letter of the code page", "ABCDEFGHIJKLMNO\xE9", "ISO-8859-1", "ABCDEFGHIJKLMNO\\xE9"},
      {"control bytes and invalid UTF-8", std::string("a\r\nb\0c\x1B\x7F\xC3(\xFF\x80", 12),
       "UTF-8", "a\\x0D\\x0Ab\\x00c\\x1B\\x7F\\xC3(\\xFF\\x80"},
      {"valid UTF-8 is bytes too", "\xC3\xA9", "UTF-8", "\\xC3\\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    FailureOf(Base64Encode(c.bytes), "0123456789abcdef", log, CodePage(c.codePage));
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(Messages(log).at(1), "Token Decrypt indul. Base64 string: \"" + c.shown +
                                       "\" Kulcs string: \"****************\" ");
  }
}

TEST(DecodeToken, EmptyTokenIsInvalidDataWhateverTheKey) {
  for (const std::string encoded : {"", "====", " \r\n\t"}) {
    for (const std::string key : {"", "short", "0123456789abcdef"}) {
      SCOPED_TRACE(encoded + "|" + key);
      Log log;
      EXPECT_EQ(FailureOf(encoded, key, log, CodePage("UTF-8")), "Invalid data");
      const std::string stars(key.size(), '*');
      EXPECT_EQ(
          Messages(log),
          LoggedAs({kStartLine + encoded + "\" Kulcs string: \"" + stars + "\" ",
                    "Token Decrypt indul. Base64 string: \"\" Kulcs string: \"" + stars + "\" ",
                    kFailedLine + "Invalid data\" "}));
    }
  }
}

TEST(DecodeToken, FailuresAreLoggedAndThrown) {
  const std::string key = "0123456789abcdef";
  std::string fullBlock(16, 'x');
  struct Case {
    std::string name, encoded, key, expected;
  };
  const std::vector<Case> cases = {
      {"key of 15", Base64Encode(EncryptAes128Ecb("token", key)), key.substr(0, 15),
       "Invalid key size"},
      {"key of 17", Base64Encode(EncryptAes128Ecb("token", key)), key + "0", "Invalid key size"},
      {"last byte 0", Base64Encode(EncryptAes128Ecb(std::string(15, 'a') + '\0', key, false)), key,
       "Invalid data"},
      {"last byte 17", Base64Encode(EncryptAes128Ecb(std::string(15, 'a') + '\x11', key, false)),
       key, "Invalid data"},
      {"padding bytes differ",
       Base64Encode(EncryptAes128Ecb("abcdefghijklm\x02\x03\x03", key, false)), key,
       "Invalid data"},
      {"wrong key",
       "d+kuTTIAB56CcUzDX6yjU5VCJam6RUGzH20I/S+vO5YZYBx9eTyHCtoZwY19J/eAaRSM3162pU6djWsLFr+yFA==",
       "3de02VIKJ21BMJBB", "Invalid data"},
      {"minus in place of a character of the last block",
       "d+kuTTIAB56CcUzDX6yjU5VCJam6RUGzH20I/S+vO5YZYBx9eTyHCtoZwY19J/eAaRSM3162pU6djWs-Fr+yFA==",
       "a6c541OYMO0POHYS", "Invalid data"},
      // What a wrong key gives when it passes the padding check: plain bytes
      // that no token has.
      {"plain text with a control character",
       Base64Encode(EncryptAes128Ecb("364b4544-ddb5\x01", key)), key, "Invalid data"},
      {"plain text with a byte above ASCII",
       Base64Encode(EncryptAes128Ecb("364b4544-ddb5\xC3\xA9", key)), key, "Invalid data"},
      {"plain text with DEL", Base64Encode(EncryptAes128Ecb("364b4544\x7F", key)), key,
       "Invalid data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    EXPECT_EQ(FailureOf(c.encoded, c.key, log, CodePage("UTF-8")), c.expected);
    const std::string stars(c.key.size(), '*');
    EXPECT_EQ(Messages(log),
              LoggedAs({kStartLine + c.encoded + "\" Kulcs string: \"" + stars + "\" ",
                        DecryptLine(c.encoded, CodePage("UTF-8"), stars),
                        kFailedLine + c.expected + "\" "}));
  }
}

TEST(DecodeToken, DamageOutsideTheLastBlockPassesThePaddingCheckButIsNoToken) {
  // Each block is decrypted on its own, so a character that replaces one of
  // the third block garbles only that block: the padding check passes, and
  // the garbled bytes are caught as no token.
  Log log;
  EXPECT_EQ(FailureOf("d+kuTTIAB56CcUzDX6yjU5VCJam6RUGzH20I/S+vO5YZ-Bx9eTyHCtoZwY19J/"
                      "eAaRSM3162pU6djWsLFr+yFA==",
                      "a6c541OYMO0POHYS", log, CodePage("UTF-8")),
            "Invalid data");
  EXPECT_EQ(Messages(log).back(), kFailedLine + "Invalid data\" ");
}

TEST(DecodeToken, SkipsWhitespaceInsideTheToken) {
  const std::string token = "364b4544-ddb5-4b3d-8990-2447dcc1e1a74BP9PKDUINQ4";
  const std::string encoded =
      "d+kuTTIAB56CcUzDX6yjU5VCJam6RUGzH20I/S+vO5YZYBx9eTyHCtoZwY19J/eAaRSM3162pU6djWsLFr+yFA==";
  for (const std::string& wrapped :
       {encoded.substr(0, 44) + "\r\n        " + encoded.substr(44),
        encoded.substr(0, 44) + "\n\t" + encoded.substr(44), "\n    " + encoded + "\n  ",
        encoded.substr(0, 86) + " \n=="}) {
    SCOPED_TRACE(wrapped);
    Log log;
    EXPECT_EQ(DecodeToken(wrapped, "a6c541OYMO0POHYS", log, CodePage("UTF-8")), token);
    // The log shows the token as the answer held it.
    EXPECT_EQ(Messages(log).front(),
              LoggedAs({kStartLine + wrapped + "\" Kulcs string: \"****************\" "}).front());
    EXPECT_EQ(Messages(log).back(),
              "Token dekódolás és decryptálás rendben. Visszafejtett sting: \"" + token + "\" ");
  }
}

TEST(DecodeToken, IncompleteLastBlockFailsOnTheBlockSize) {
  const std::string key = "0123456789abcdef";
  const std::string twentyBytes = EncryptAes128Ecb("token", key) + "abcd";
  Log log;
  const std::string result = FailureOf(Base64Encode(twentyBytes), key, log, CodePage("UTF-8"));
  EXPECT_NE(result.find("16"), std::string::npos) << result;
  EXPECT_NE(result.find("20"), std::string::npos) << result;
  EXPECT_EQ(Messages(log).back(), kFailedLine + result + "\" ");
  // A character other than whitespace added inside the service's token
  // counts as a value of 0, so the data is no longer a whole number of
  // blocks.
  Log wrapped;
  const std::string withMinus =
      "d+kuTTIAB56CcUzDX6yjU5VCJam6RUGzH20I/S+vO5YZ--YBx9eTyHCtoZwY19J/"
      "eAaRSM3162pU6djWsLFr+yFA==";
  EXPECT_NE(FailureOf(withMinus, "a6c541OYMO0POHYS", wrapped, CodePage("UTF-8")).find("66"),
            std::string::npos);
  // The block-size check comes after the key check.
  Log other;
  EXPECT_EQ(FailureOf(Base64Encode(twentyBytes), "short", other, CodePage("UTF-8")),
            "Invalid key size");
}

TEST(DecodeToken, PlainTextOfWholeBlocksLosesItsWholePaddingBlock) {
  const std::string key = "0123456789abcdef";
  const std::string plain = "364b4544-ddb5-4b3d-8990-2447dcc1";  // 32 bytes
  const std::string cipher = EncryptAes128Ecb(plain, key);
  ASSERT_EQ(cipher.size(), 48u);
  Log log;
  EXPECT_EQ(DecodeToken(Base64Encode(cipher), key, log, CodePage("UTF-8")), plain);
}

TEST(DecodeToken, ConvertsTheKeyInTheGivenCodePage) {
  // In ISO-8859-2 "ő" is one byte, so this key has 16 bytes there (and 17 in
  // UTF-8).
  const std::string key = "kulcs-ő-12345678";
  const CodePage latin2("ISO-8859-2");
  const std::string encoded =
      Base64Encode(EncryptAes128Ecb("6a46f5e3-c0a9-4767", latin2.fromUtf8(key)));
  Log log;
  EXPECT_EQ(DecodeToken(encoded, key, log, latin2), "6a46f5e3-c0a9-4767");
  EXPECT_NE(Messages(log)[0].find("\"****************\""), std::string::npos);

  Log utf8Log;
  EXPECT_EQ(FailureOf(encoded, key, utf8Log, CodePage("UTF-8")), "Invalid key size");

  // No token holds a letter outside ASCII, in any code page.
  Log hungarian;
  EXPECT_EQ(
      FailureOf(Base64Encode(EncryptAes128Ecb(latin2.fromUtf8("tőkén"), latin2.fromUtf8(key))), key,
                hungarian, latin2),
      "Invalid data");
}

TEST(DecodeToken, AnUnusableCodePageFailsWithItsLine) {
  Log log;
  const std::string result = FailureOf("AAAA", "0123456789abcdef", log, CodePage("NO-SUCH-SET"));
  EXPECT_FALSE(result.empty());
  EXPECT_EQ(Messages(log).back(), kFailedLine + result + "\" ");
}
