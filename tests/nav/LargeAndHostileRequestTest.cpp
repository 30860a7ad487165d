#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "core/TextHelpers.h"
#include "crypto/Sha3.h"
#include "support/LogLines.h"
#include "support/ProcessMemory.h"
#include "support/RequestRun.h"
#include "support/TempFolder.h"

namespace {

const std::string kT3 = "TSTKFT122256420171230182545ce-8f5e-215119fa7dd621DLMRHRLH2S";

}  // namespace

// The service accepts requests up to 10 MB; one invoice may fill it. Its
// data must reach the hash, the log and the file whole.
TEST(LargeRequest, TenMegabytesOfInvoiceDataAreSignedWhole) {
  std::string data(10 * 1000 * 1000, 'A');
  static constexpr char kBase64[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = kBase64[(i * 7 + i / 64) % 64];

  TempFolder folder;
  std::string path = CopyFixture("manage_invoice_v3_one.xml", folder.path());
  std::string hosts = StringCsere(ReadFile(path), "QWJjZDEyMzQ=", data);
  folder.write("manage_invoice_v3_one.xml", hosts);

  RequestRun run(path);

  ASSERT_EQ(run.failure, "");
  std::vector<std::string> messages = Messages(run.log);
  ASSERT_EQ(messages.size(), 9u);
  EXPECT_TRUE(messages[5] ==
              "CREATE + invoiceData BASE64, első index hash: \"CREATE" + data + "\" ")
      << "the index hash line is not whole";
  std::string signature = SHA3_512_kodolas(kT3 + SHA3_512_kodolas("CREATE" + data));
  std::string written = ReadFile(path);
  EXPECT_NE(written.find(">" + signature + "<"), std::string::npos);
  EXPECT_NE(written.find(">" + data + "<"), std::string::npos);
}

// Entity declarations would let a 1 kB file expand to gigabytes or read
// local files; the document is refused at its DOCTYPE instead.
TEST(HostileRequest, FailsFastWithLittleMemory) {
  for (const char* fixture : {"billion_laughs.xml", "external_entity.xml"}) {
    SCOPED_TRACE(fixture);
    TempFolder folder;
    std::string path = CopyFixture(fixture, folder.path());
    bool measured = ResetPeakMemory();
    long before = StatusKilobytes("VmRSS");
    auto start = std::chrono::steady_clock::now();

    RequestRun run(path);

    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_NE(run.failure.find("DOCTYPE"), std::string::npos) << run.failure;
    EXPECT_LT(elapsed, std::chrono::seconds(1));
    if (measured) {
      EXPECT_LT(StatusKilobytes("VmHWM") - before, 16 * 1024);
    }
  }
}
