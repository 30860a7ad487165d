// The host developer's guide shows shell commands that talk to a running
// program. They are run here exactly as the guide writes them, so the guide
// cannot drift from the program.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NavMock.h"
#include "ProgramRun.h"
#include "core/TextHelpers.h"
#include "support/BusTestSupport.h"
#include "support/TempFolder.h"

namespace {

struct ShellCommand {
  std::string text;      // as the guide writes it, continuation lines included
  std::string expected;  // the "# prints" line after it; empty when it has none
};

// The commands of the fenced block that follows `marker`.
std::vector<ShellCommand> ExampleCommands(const std::string& guide, const std::string& marker) {
  std::vector<ShellCommand> commands;
  std::size_t at = guide.find(marker);
  if (at == std::string::npos) return commands;
  at = guide.find("```sh\n", at);
  if (at == std::string::npos) return commands;
  at += 6;
  std::size_t end = guide.find("```", at);
  std::string block = guide.substr(at, end - at);

  bool continued = false;
  std::size_t lineStart = 0;
  while (lineStart < block.size()) {
    std::size_t lineEnd = block.find('\n', lineStart);
    std::string line = block.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd == std::string::npos ? block.size() : lineEnd + 1;
    if (continued) {
      commands.back().text += "\n" + line;
    } else if (line.starts_with("# prints ")) {
      if (!commands.empty()) commands.back().expected = line.substr(9);
    } else if (!line.empty() && !line.starts_with("#")) {
      commands.push_back({line, ""});
    }
    continued = line.ends_with("\\");
  }
  return commands;
}

TEST(HostIntegrationGuide, ShellExampleRepliesToARunningProgram) {
  const std::string guide = ReadFile(HOST_INTEGRATION_GUIDE);
  const std::vector<ShellCommand> commands =
      ExampleCommands(guide, "<!-- example: reply from a shell -->");
  ASSERT_GE(commands.size(), 4u) << "the guide's example is missing";

  navmock::NavMock nav;
  // The host stand-in takes the report and keeps silent, so only the
  // guide's reply can let the program close.
  TobrinErpProcess host({"--reply", "none"});
  ProgramRun run;
  run.start({kJob, "queryTransactionList", run.request("queryTransactionList", "3.0"), kInvoice},
            {nav.port(), nav.caFile()});
  ASSERT_TRUE(run.waitForLine(kReportSent, 15s)) << run.output();

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("PID", QString::number(run.pid()));
  environment.insert("JOB", kJob);
  for (const ShellCommand& command : commands) {
    SCOPED_TRACE(command.text);
    ChildProgram shell("bash", {"-o", "pipefail", "-c", QString::fromStdString(command.text)},
                       environment);
    ASSERT_TRUE(shell.waitForExit(10s));
    EXPECT_EQ(shell.exitCode(), 0) << shell.errors();
    std::string printed = Trim(shell.output());
    if (!command.expected.empty()) {
      EXPECT_EQ(printed, command.expected);
    } else if (command.text.starts_with("busctl")) {
      EXPECT_NE(printed.find("dde.orvento.p" + std::to_string(run.pid())), std::string::npos)
          << printed;
    }
  }

  ASSERT_EQ(run.waitForExit(10s), 0) << run.output();
  std::vector<std::string> screen = run.screen();
  EXPECT_EQ(Count(screen, "A Tobrin progam válasza: \"Rendben, köszönjük.\" "), 1) << run.output();
  EXPECT_EQ(screen.back(), kClosing);
}

}  // namespace
