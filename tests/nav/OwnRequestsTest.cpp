/*
 * Tests the requests the program writes itself and the service's time format. Requests built from
 * a fixed header and the sample user and software are compared with the service's sample files by
 * element structure rather than by text, and each must carry the signature its sample carries.
 * NewRequestHeader must give distinct request ids in the service's pattern, with millisecond UTC
 * stamps. ParseServiceTime must accept only Z-suffixed times with an optional fraction and throw
 * std::runtime_error on anything else.
 */
#include "nav/operations/OwnRequests.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "core/AtomicFile.h"
#include "xml/XmlDocument.h"
#include "xml/XmlText.h"

namespace {

// The service's sample requests, under the ORVENTO_TEST_FIXTURES root.
const std::string kSamples = std::string(ORVENTO_TEST_FIXTURES) + "/requests/service/";
// The signing key the samples' comments give.
const std::string kSampleSigningKey = "ac-ac3a-7f661bff7d342N43CYX4U9FG";

// The element structure of a document: each element's local name and
// namespace, depth first, one a line.
std::string Structure(const std::string& xml) {
  XmlDocument document = XmlDocument::parseUtf8(xml);
  std::string out;
  // Recurses through the std::function, which it captures by reference. Siblings are followed by
  // next, and text, comment and other non-element nodes are skipped, so whitespace, formatting and
  // prefixes don't change the result.
  std::function<void(const xmlNode*, int)> walk = [&](const xmlNode* node, int depth) {
    for (; node != nullptr; node = node->next) {
      if (node->type != XML_ELEMENT_NODE) continue;
      out += std::string(depth * 2, ' ') + LocalName(node) + " " + NamespaceOf(node) + "\n";
      walk(node->children, depth + 1);
    }
  };
  // Starts at the root element, so nodes outside it are not compared.
  walk(document.documentElement(), 0);
  return out;
}

// The submission the samples' user and software would give.
Submission SampleSubmission() {
  Submission submission;
  submission.user = {
      "lwilsmn0uqdxe6u",
      "2F43840A882CFDB7DB0FEC07D419D030D864B47B6B541DC280EF81B937B7A176E33C052B0D26638"
      "CC18A7A2C08D8D311733078A774BF43F6CA57FE8CD74DC28E",
      "SHA-512", "11111111"};
  // The std::string wrap makes the test a text comparison rather than a comparison of two
  // pointers. Every field gets "string" except the country code, which gets HU.
  for (const char* name :
       {"softwareId", "softwareName", "softwareOperation", "softwareMainVersion", "softwareDevName",
        "softwareDevContact", "softwareDevCountryCode", "softwareDevTaxNumber"}) {
    submission.software.emplace_back(
        name, name == std::string("softwareDevCountryCode") ? "HU" : "string");
  }
  return submission;
}

// Each case pairs a sample with the header it carries. The signature is first computed from the
// header and key alone; then the whole request is written and must match the sample's element tree
// and hold that signature.
TEST(OwnRequests, AreWrittenAndSignedAsTheServicesSamples) {
  struct Case {
    const char* sample;
    OwnRequestHeader header;
    std::string signature;  // as the sample carries it
    std::function<std::string(const OwnRequestHeader&)> write;
  };
  const Submission submission = SampleSubmission();
  const Case cases[] = {
      {"queryTransactionList.xml",
       {"RID269353674733", "2020-02-05T08:54:27.238Z"},
       "54741EAEC6D929A4CA0B18CBC0839B229413EE972F16E7188873326A3DACBCF8A65447DC6C5E1141F790E76"
       "08B1F5FA7A70059D71BC7F2BF2C7FB3C0A77ABE58",
       [&](const OwnRequestHeader& header) {
         return TransactionListRequest(header, submission, kSampleSigningKey, 1,
                                       "2020-02-05T06:46:42.223Z", "2020-02-05T08:53:16.165Z");
       }},
      {"queryTransactionStatus.xml",
       {"RID603063244730", "2019-09-11T10:55:34.063Z"},
       "3461426EDF923610281B5B24562F2EBA44A3118FEB7CCDD299B7ACAA6E7A5EA889B1965F1E3372F7F34064"
       "AC16C867958704089C9354F150248754D45C9A36F5",
       [&](const OwnRequestHeader& header) {
         return TransactionStatusRequest(header, submission, kSampleSigningKey, "string");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sample);
    const std::string sample = ReadWholeFile(kSamples + c.sample);
    EXPECT_EQ(OwnRequestSignature(c.header, kSampleSigningKey), c.signature);
    const std::string written = c.write(c.header);
    EXPECT_EQ(Structure(written), Structure(sample));
    // The > and < around it require the signature to be an element's whole text, not part of a
    // longer value.
    EXPECT_NE(written.find(">" + c.signature + "<"), std::string::npos);
  }
}

// All fifty headers are made from the same instant, so distinct ids show that the id is not
// derived from the time alone.
TEST(OwnRequests, EachQueryGetsARequestIdOfItsOwnInTheServicesPattern) {
  auto now = std::chrono::system_clock::now();
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    OwnRequestHeader header = NewRequestHeader(now);
    EXPECT_TRUE(std::regex_match(header.requestId, std::regex("[+a-zA-Z0-9_]{1,30}")))
        << header.requestId;
    // insert returns false as its second member for an id already seen.
    EXPECT_TRUE(seen.insert(header.requestId).second) << header.requestId;
    EXPECT_TRUE(
        std::regex_match(header.timestamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << header.timestamp;
  }
}

// An offset, a space instead of T, month 13, a dot with no digits or empty text each throw. A
// fraction is read as a decimal part of the second, so .5 is 500 ms and .250 is 250 ms.
TEST(ServiceTime, ReadsTheServicesTimesAndNothingElse) {
  using std::chrono::system_clock;
  const system_clock::time_point t = system_clock::from_time_t(1765534272);  // 2025-12-12T10:11:12Z
  struct Case {
    const char* text;
    std::optional<system_clock::time_point> time;
  };
  const Case cases[] = {
      {"2025-12-12T10:11:12Z", t},
      {"2025-12-12T10:11:12.5Z", t + std::chrono::milliseconds(500)},
      {"2025-12-12T10:11:12.250Z", t + std::chrono::milliseconds(250)},
      {"2025-12-12T10:11:12.000+01:00", std::nullopt},
      {"2025-12-12 10:11:12Z", std::nullopt},
      {"2025-13-12T10:11:12Z", std::nullopt},
      {"2025-12-12T10:11:12.Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    if (c.time) {
      EXPECT_EQ(ParseServiceTime(c.text), *c.time) << c.text;
    } else {
      EXPECT_THROW(ParseServiceTime(c.text), std::runtime_error) << c.text;
    }
  }
  // Milliseconds are written as three digits, so 7 ms becomes .007.
  EXPECT_EQ(ServiceTime(t + std::chrono::milliseconds(7)), "2025-12-12T10:11:12.007Z");
}

}  // namespace
