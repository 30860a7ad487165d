#include "nav/request/RequestReadAhead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/FileLock.h"
#include "core/TextHelpers.h"
#include "nav/request/RequestPreparation.h"
#include "nav/request/RequestSignature.h"
#include "support/LogLines.h"
#include "support/RequestRun.h"
#include "support/TempFolder.h"

namespace {

// The index hash of the one invoice of manage_invoice_v3_one.xml
// (CREATE over "QWJjZDEyMzQ=").
const std::string kCreateIndexHash =
    "4317798460962869BC67F07C48EA7E4A3AFA301513CEB87B8EB94ECF92BC220A"
    "89C480F87F0860E85E29A3B6C0463D4F29712C5AD48104A6486CE839DC2F24CB";

// Puts the file's times in the past, as those of a request the host wrote
// a while before, so that any later write shows.
void Age(const std::string& path) {
  timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void WriteInPlace(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

TEST(RequestReadAhead, HandsOverTheParsedRequestAndItsIndexHashes) {
  TempFolder folder;
  std::string path = CopyFixture("manage_invoice_v3_one.xml", folder.path());
  RequestReadAhead ahead;
  ahead.start("manageInvoice", path);

  std::optional<PreparedRequest> prepared = ahead.take(path);
  ASSERT_TRUE(prepared.has_value());
  EXPECT_FALSE(prepared->document.empty());
  ASSERT_EQ(prepared->indexHashes.size(), 1u);
  EXPECT_EQ(prepared->indexHashes.begin()->first.second, "CREATE");
  EXPECT_EQ(prepared->indexHashes.begin()->second, kCreateIndexHash);
  EXPECT_FALSE(ahead.take(path).has_value()) << "handed over twice";
}

// What the exchange must not take: anything but the file read, as it was
// read. It then loads the file itself.
TEST(RequestReadAhead, IsNotTakenForAnotherOrAChangedFile) {
  const std::string request = "manage_invoice_v3_one.xml";
  struct Case {
    const char* name;
    std::string fixture;
    // Done once the reading has ended; returns the path then asked for.
    std::function<std::string(const std::string& path)> after;
  };
  const Case cases[] = {
      {"another file", request,
       [&](const std::string& path) {
         return CopyFixture("manage_invoice_v3_two.xml",
                            std::filesystem::path(path).parent_path().string() + "/Other");
       }},
      {"replaced by a new file of the same name", request,
       [](const std::string& path) {
         std::string bytes = ReadFile(path);
         std::filesystem::remove(path);
         WriteInPlace(path, bytes);
         return path;
       }},
      {"rewritten in place, same size", request,
       [](const std::string& path) {
         WriteInPlace(path, StringCsere(ReadFile(path), "CREATE", "MODIFY"));
         return path;
       }},
      {"removed", request,
       [](const std::string& path) {
         std::filesystem::remove(path);
         return path;
       }},
      {"not well-formed", "not_well_formed.xml", [](const std::string& path) { return path; }},
      {"forbidden DOCTYPE", "billion_laughs.xml", [](const std::string& path) { return path; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    std::filesystem::create_directory(folder.file("Other"));
    std::string path = CopyFixture(c.fixture, folder.path());
    Age(path);
    RequestReadAhead ahead;
    ahead.start("manageInvoice", path);
    ahead.wait();
    EXPECT_FALSE(ahead.take(c.after(path)).has_value());
  }
}

// A host that rewrites its request during the start delay has the new one
// signed and sent, never the one read ahead.
TEST(RequestReadAhead, ARequestRewrittenDuringTheDelayIsSignedAsItIsNow) {
  TempFolder folder;
  std::string path = CopyFixture("manage_invoice_v3_one.xml", folder.path());
  Age(path);
  RequestReadAhead ahead;
  ahead.start("manageInvoice", path);
  ahead.wait();
  std::string two = ReadFile(CopyFixture("manage_invoice_v3_two.xml", folder.file("")));
  WriteInPlace(path, two);

  JobState job;
  ExchangeState exchange;
  Log log;
  FindRequestFile("manageInvoice", path, job, exchange, log);
  LoadRequest(job, exchange, log, ahead.take(job.requestPath));
  exchange.names = NodeNames::forVersion(exchange.NAV_API_Verzio);
  CompleteRequest("manageInvoice", job, exchange, log);

  std::filesystem::create_directory(folder.file("Fresh"));
  RequestRun unread(CopyFixture("manage_invoice_v3_two.xml", folder.file("Fresh")));
  ASSERT_EQ(unread.failure, "");
  std::vector<std::string> lines = Messages(log);
  std::vector<std::string> expected = Messages(unread.log);
  ASSERT_EQ(lines.size(), expected.size());
  // The same lines but the paths; the signature over both invoices.
  for (std::size_t i = 2; i < lines.size(); ++i) {
    EXPECT_EQ(StringCsere(lines[i], path, "{file}"),
              StringCsere(expected[i], unread.job.KuldendoXmlFajlElerese, "{file}"));
  }
}

// The checks run on the read-ahead's thread only when the window asks, and
// their findings travel with the request to the exchange, which logs them.
TEST(RequestReadAhead, ComputesTheFindingsOfTheChecksWhenAsked) {
  TempFolder folder;
  std::string path = CopyFixture("manage_invoice_v3_one.xml", folder.path());

  {
    // One read-ahead at a time: each holds the request's lock while it lives.
    RequestReadAhead plain;
    plain.start("manageInvoice", path);
    std::optional<PreparedRequest> unchecked = plain.take(path);
    ASSERT_TRUE(unchecked.has_value());
    EXPECT_FALSE(unchecked->findings.has_value());
  }

  RequestReadAhead checking;
  checking.start("manageInvoice", path, RequestCheckKeys{"signing", "exchange"});
  std::optional<PreparedRequest> checked = checking.take(path);
  ASSERT_TRUE(checked.has_value());
  ASSERT_TRUE(checked->findings.has_value());
  // A fixture written long ago, by hand: its findings are what the checks
  // would find on the loaded request.
  std::vector<RequestFinding> again =
      RunRequestChecks(XmlDocument::loadFile(path), RequestCheckKeys{"signing", "exchange"},
                       std::chrono::system_clock::now());
  ASSERT_EQ(checked->findings->size(), again.size());
  EXPECT_FALSE(again.empty());
  for (std::size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ((*checked->findings)[i].text, again[i].text);
  }
}

// The read-ahead locks the request before it reads it, and the exchange
// takes that lock over: a file that another run holds is not read, and the
// exchange finds it in use.
TEST(LockRequestFile, TheReadAheadsLockIsTheExchangesAndAHeldFileIsLeftAlone) {
  TempFolder folder;
  std::string path = CopyFixture("manage_invoice_v3_one.xml", folder.path());
  const std::string hostBytes = ReadFile(path);

  for (bool heldElsewhere : {true, false}) {
    SCOPED_TRACE(heldElsewhere ? "held by another run" : "free");
    std::optional<FileLock> otherRun;
    if (heldElsewhere) otherRun = FileLock::tryLock(path);
    RequestReadAhead ahead;
    ahead.start("manageInvoice", path);
    JobState job;
    ExchangeState exchange;
    Log log;
    FindRequestFile("manageInvoice", path, job, exchange, log);
    ASSERT_TRUE(exchange.KuldendoElerheto);
    EXPECT_EQ(ahead.take(job.requestPath).has_value(), !heldElsewhere);

    EXPECT_EQ(LockRequestFile(job, exchange, log, &ahead), !heldElsewhere);
    if (heldElsewhere) {
      EXPECT_EQ(Messages(log).back(), "A kérést egy másik futás kezeli, ez a futás nem küldi el. ");
      EXPECT_EQ(job.ValaszErrorCodeStr, "REQUEST_IN_USE");
      EXPECT_FALSE(exchange.requestLock.held());
    } else {
      EXPECT_TRUE(exchange.requestLock.held());
      EXPECT_TRUE(FileLock::tryLock(path).inUse());
      EXPECT_EQ(job.ValaszErrorCodeStr, "");
    }
  }
  EXPECT_EQ(ReadFile(path), hostBytes);
}
