// A host developer's first look at a stand-in is its --help: every command
// and every option is there, on standard output, with either spelling.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace {

using namespace std::chrono_literals;

// Pairs a program with the texts its help must contain.
struct HelpCase {
  const char* program;  // below the build folder
  std::vector<std::string> mentions;
};

// The help must appear on standard output, with nothing on standard error.
TEST(CommandHelp, ListsEveryCommandWithItsOptions) {
  const std::vector<HelpCase> cases = {
      {"tools/TobrinErp/TobrinErp",
       {"TobrinErp [serve] [options]", "TobrinErp prepare DIR [options]", "--reply", "--delay-ms",
        "--message", "--record", "--once", "--idle-exit-ms", "--company", "--invoices"}},
      {"tools/navmock/navmock",
       {"--port", "--port-file", "--ca-file", "--scenario", "error-xml", "--status",
        "--transaction-id", "--no-signature-check", "--user", "--cert-host"}},
      {"tools/jetdb/jetdb", {"--password", "--table", "--row"}},
  };
  // Each program runs twice, once per spelling, and both outputs must agree.
  for (const HelpCase& c : cases) {
    std::string first;
    for (const char* option : {"--help", "-h"}) {
      SCOPED_TRACE(std::string(c.program) + " " + option);
      TempFolder folder;
      // Standard error goes to a file of its own, so any line a program writes there fails the
      // empty-errors check below.
      ChildProcess run({ORVENTO_BINARY_DIR "/" + std::string(c.program),
                        {option},
                        folder.path(),
                        {},
                        folder.file("output"),
                        folder.file("errors")});
      // A run that does not end in ten seconds gives an empty status, which fails this comparison
      // just as a nonzero exit does.
      ASSERT_EQ(run.waitForExit(10s), 0);
      const std::string help = ReadFile(folder.file("output"));
      EXPECT_EQ(ReadFile(folder.file("errors")), "");
      for (const std::string& mention : c.mentions) {
        EXPECT_NE(help.find(mention), std::string::npos) << mention << " missing from\n" << help;
      }
      // The first spelling's help becomes the reference, and the second must match it byte for
      // byte.
      if (first.empty()) {
        first = help;
      } else {
        EXPECT_EQ(help, first);
      }
    }
  }
}

}  // namespace
