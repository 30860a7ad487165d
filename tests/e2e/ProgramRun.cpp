/*
 * Sets up a program folder holding the built binary and prepared data, starts it headless as a
 * child process aimed at a NAV endpoint, and reads back what it printed and logged. Standard
 * output goes to a scratch file; screen() reduces it to messages, and the free helpers count, find
 * and order those messages. start() must come before waitForExit, running, stop, pid and
 * waitForLine, which use the child process without checking that it exists.
 * ExpectLogFileEndsWithReport ties the log file to the printed output and to the closing report
 * lines.
 */
#include "ProgramRun.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "TobrinErp/FolderPreparation.h"
#include "support/LogLines.h"
#include "support/LoopbackPorts.h"
#include "tools/DemoAccount.h"

namespace fs = std::filesystem;

namespace {

// The report's names in order: ReportBlock pairs the i-th value with the i-th name.
const char* const kReportNames[] = {"PrgParam1",
                                    "KommVegrehajtva",
                                    "VisszakapottAzonosito1",
                                    "VisszakapottErtek1",
                                    "VisszakapottAzonosito2",
                                    "VisszakapottErtek2",
                                    "VisszakapottHibauzenet"};

}  // namespace

ProgramRun::ProgramRun(Errors errors)
    : ProgramRun(FolderPreparationOptions{demo::kCompanyDatabase, 1}, errors) {}

// The runtime folder is readable and writable only by its owner; start() hands it to the program
// as XDG_RUNTIME_DIR.
ProgramRun::ProgramRun(const FolderPreparationOptions& options, Errors errors) : errorsGo_(errors) {
  fs::copy_file(ORVENTO_BINARY_DIR "/app/orvento", folder_.file("orvento"));
  PrepareProgramFolder(folder_.path(), options);
  fs::create_directory(scratch_.file("runtime"));
  fs::permissions(scratch_.file("runtime"), fs::perms::owner_all);
}

std::string ProgramRun::request(const std::string& operation, const std::string& version) const {
  return folder_.file("requests/" + operation + "_" + version + ".xml");
}

std::string ProgramRun::answerFile(const std::string& operation, const std::string& version) const {
  return folder_.file("requests/" + operation + "_" + version + "_NAV_valasz.xml");
}

void ProgramRun::start(const std::vector<std::string>& parameters, const NavEndpoint& nav,
                       const std::map<std::string, std::string>& environment,
                       const std::string& currentFolder) {
  // Defaults only: the loop below assigns each caller variable over them, so a caller may, for
  // example, replace PATH or LC_ALL. A NavEndpoint port of 0 is replaced by one from UnusedPort.
  std::map<std::string, std::string> variables = {
      // Headless: the log goes to standard output and the run ends by itself.
      {"DISPLAY", ""},
      {"WAYLAND_DISPLAY", ""},
      {"QT_QPA_PLATFORM", ""},
      {"XDG_RUNTIME_DIR", scratch_.file("runtime")},
      {"SSL_CERT_FILE", nav.caFile},
      {"ORVENTO_CONNECT_TO",
       "127.0.0.1:" + std::to_string(nav.port == 0 ? UnusedPort() : nav.port)},
      {"ORVENTO_HTTP_TIMEOUT", "5"},
  };
  for (const auto& [name, value] : environment) variables[name] = value;
  // With Errors::Apart, standard error goes to its own scratch file, which errors() reads;
  // otherwise no errors file is named.
  process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
      folder_.file("orvento"), parameters, currentFolder, variables, scratch_.file("output"),
      errorsGo_ == Errors::Apart ? scratch_.file("errors") : std::string()});
}

std::optional<int> ProgramRun::waitForExit(std::chrono::milliseconds timeout) {
  return process_->waitForExit(timeout);
}

bool ProgramRun::running() { return process_->running(); }

void ProgramRun::stop() { process_->kill(); }

pid_t ProgramRun::pid() const { return process_->pid(); }

// The only accessor that checks for a started process; with none it gives nullopt.
std::optional<long> ProgramRun::peakMemoryKilobytes() const {
  return process_ ? process_->peakMemoryKilobytes() : std::nullopt;
}

// The wait also ends when the program exits, so the line is searched once more afterwards: it may
// have been printed just before the exit.
bool ProgramRun::waitForLine(const std::string& message, std::chrono::milliseconds timeout) {
  // A program that has ended prints nothing more.
  WaitUntil([&] { return IndexOf(screen(), message) >= 0 || !running(); }, timeout);
  return IndexOf(screen(), message) >= 0;
}

std::string ProgramRun::output() const { return ReadFile(scratch_.file("output")); }

std::string ProgramRun::errors() const { return ReadFile(scratch_.file("errors")); }

std::vector<std::string> ProgramRun::screen() const { return Messages(Lines(output())); }

std::string ProgramRun::logFile() const { return ReadFile(folder_.file("Orvento.log")); }

// A trailing CR is dropped from each line, and a final newline adds no empty line: "a\r\nb\n"
// gives {"a", "b"}, while "a\n\nb" gives {"a", "", "b"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    from = end + 1;
  }
  return lines;
}

int UnusedPort() { return FreeLoopbackPort(); }

// Values beyond the seventh are dropped and fewer values give fewer lines: {"J", "OK"} gives
// "PrgParam1=J\r\nKommVegrehajtva=OK\r\n" followed by a NUL byte.
std::string ReportBlock(const std::vector<std::string>& values) {
  std::string block;
  for (std::size_t i = 0; i < values.size() && i < std::size(kReportNames); ++i) {
    block += std::string(kReportNames[i]) + "=" + values[i] + "\r\n";
  }
  block += '\0';
  return block;
}

int Count(const std::vector<std::string>& messages, const std::string& message) {
  return static_cast<int>(std::count(messages.begin(), messages.end(), message));
}

int IndexOf(const std::vector<std::string>& messages, const std::string& message) {
  auto found = std::find(messages.begin(), messages.end(), message);
  return found == messages.end() ? -1 : static_cast<int>(found - messages.begin());
}

int CountStartingWith(const std::vector<std::string>& messages, const std::string& start) {
  return static_cast<int>(
      std::count_if(messages.begin(), messages.end(),
                    [&](const std::string& m) { return m.starts_with(start); }));
}

void ExpectLogFileEndsWithReport(const ProgramRun& run, bool delivered) {
  std::string file = run.logFile();
  ASSERT_TRUE(file.ends_with("\r\n")) << file;
  // The at > 0 check stops a file that starts with a newline from reading before its first byte.
  for (std::size_t at = file.find('\n'); at != std::string::npos; at = file.find('\n', at + 1)) {
    ASSERT_TRUE(at > 0 && file[at - 1] == '\r') << "a line without CR LF: " << file;
  }
  // The same lines as printed, in the same order; a host program that the
  // run started writes to the same output, so lines may come between them.
  std::vector<std::string> written = Lines(file);
  std::vector<std::string> printed = Lines(run.output());
  std::size_t found = 0;
  // Each file line must appear among the printed lines in the same order. A printed line that
  // matches nothing may be the host's output, but it must hold no tab, or it counts as a log line
  // missing from the file.
  for (const std::string& line : printed) {
    if (found == written.size()) break;
    if (line == written[found]) {
      ++found;
    } else {
      EXPECT_EQ(line.find('\t'), std::string::npos) << "a log line missing from the file: " << line;
    }
  }
  EXPECT_EQ(found, written.size())
      << "not printed: " << (found < written.size() ? written[found] : "") << "\n"
      << run.output();

  // The run must end by logging the message sent to Tobrin, then the sending notice, then whether
  // the report was delivered.
  std::vector<std::string> messages = Messages(written);
  ASSERT_GE(messages.size(), 3u);
  EXPECT_TRUE(messages[messages.size() - 3].starts_with("Tobrinnak DDE Uzenet: "));
  EXPECT_EQ(messages[messages.size() - 2], kReportSending);
  EXPECT_EQ(messages.back(), delivered ? kReportSent : kReportNotSent);
}
