#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TobrinErp/FolderPreparation.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

// What the host passes in these tests as the job and invoice identifiers.
inline constexpr const char* kJob = "MUNKA-17";
inline constexpr const char* kInvoice = "SZ-2026-0042";

// Log lines of the report and of the close timer.
inline constexpr const char* kReportSending = "Teljesített feladat küldése a Tobrin progamnak... ";
inline constexpr const char* kReportSent =
    "Teljesített feladat elküldve a Tobrin progamnak. Várakozás a válaszra... ";
inline constexpr const char* kReportNotSent =
    "A teljesített feladatot nem sikerült elküldeni a Tobrin progamnak. ";
inline constexpr const char* kNotComplete =
    "A kommunikációs folyamat nem volt teljes egy hiba miatt. (A program nem záródott be "
    "automatikusan.) ";
inline constexpr const char* kClosing = "Folyamat rendben. A program automatikus bezárása... ";
inline constexpr const char* kDefaultReply =
    "A Tobrin progam válasza: \"A feladat feldolgozása rendben megtörtént.\" ";

// Where the program's HTTPS requests go: a stand-in's port and CA file. A
// port of 0 means one where nothing listens.
struct NavEndpoint {
  int port = 0;
  std::string caFile;
};

// One program folder the way the host leaves it (settings, databases, a
// request file for every operation and version), holding its own copy of the
// program, and one headless run of the program in it.
class ProgramRun {
 public:
  // Where the program's standard error goes: with its standard output, or
  // apart (errors()).
  enum class Errors { WithOutput, Apart };

  explicit ProgramRun(Errors errors = Errors::WithOutput);
  // The folder prepared with these options (the settings file's proxy keys,
  // for example).
  explicit ProgramRun(const FolderPreparationOptions& options, Errors errors = Errors::WithOutput);

  // The folder, ending in '/'.
  const std::string& folder() const { return folder_.path(); }
  // The prepared request file of an operation and version, and the file
  // the program stores the answer to it in.
  std::string request(const std::string& operation, const std::string& version) const;
  std::string answerFile(const std::string& operation, const std::string& version) const;

  // Starts the program with the host's four parameters, headless, its
  // HTTPS requests going to `nav`. `environment` adds or (with an empty
  // value) removes variables; `currentFolder` is where it starts.
  void start(const std::vector<std::string>& parameters, const NavEndpoint& nav,
             const std::map<std::string, std::string>& environment = {},
             const std::string& currentFolder = {});
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  bool running();
  void stop();
  pid_t pid() const;
  // The most memory the run held at once, once it has ended.
  std::optional<long> peakMemoryKilobytes() const;

  // Waits until the program has printed a log line with this message; false
  // when it has not in time or has ended without.
  bool waitForLine(const std::string& message, std::chrono::milliseconds timeout);
  // Everything the program printed (its log lines, time prefix included).
  std::string output() const;
  // What it wrote to standard error, for a run with Errors::Apart.
  std::string errors() const;
  // The messages of the printed log lines, without their time prefix.
  std::vector<std::string> screen() const;
  // Orvento.log as it is on disk.
  std::string logFile() const;

 private:
  Errors errorsGo_;
  TempFolder folder_;
  TempFolder scratch_;  // the program's output and run-time folder
  std::unique_ptr<ChildProcess> process_;
};

// Splits text at CR LF or LF.
std::vector<std::string> Lines(const std::string& text);

// A loopback port where nothing listens.
int UnusedPort();

// The seven report lines as the host receives them: each `name=value`
// ended by CR LF, then one zero byte.
std::string ReportBlock(const std::vector<std::string>& values);

// How often a message occurs among the messages.
int Count(const std::vector<std::string>& messages, const std::string& message);
// The position of the first occurrence, or -1.
int IndexOf(const std::vector<std::string>& messages, const std::string& message);

// How many messages begin with `start`.
int CountStartingWith(const std::vector<std::string>& messages, const std::string& start);

// Orvento.log holds the run's log up to the report, the same lines the
// program printed, each ended by CR LF, and ends with the three report
// lines (a reply comes later and shows on screen only); the last says
// whether the report reached the host.
void ExpectLogFileEndsWithReport(const ProgramRun& run, bool delivered = true);
