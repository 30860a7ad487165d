// Whole runs of the link in separate processes: the probe, copied into a
// program folder as "orvento", reports and waits for permission to close.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "support/BusTestSupport.h"
#include "support/TempFolder.h"

namespace {

// Copies the probe into `folder` as the program, and the stand-in beside it
// when asked.
std::string ProgramFolderWith(const TempFolder& folder, bool withHost) {
  std::filesystem::copy_file(ProbePath(), folder.file("orvento"));
  if (withHost) std::filesystem::copy_file(TobrinErpPath(), folder.file("TobrinErp"));
  return folder.file("orvento");
}

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(WholeRun, TwoRunsAtOnceEachTakeTheirOwnReply) {
  TempFolder folder;
  std::string program = ProgramFolderWith(folder, false);
  // The delay lets both reports in before either answer goes out, so each
  // run also receives the other's reply.
  TobrinErpProcess host({"--delay-ms", "300", "--message", "Rendben"});
  ChildProgram first(program, {"JOB-A"});
  ChildProgram second(program, {"JOB-B", "error"});

  ASSERT_TRUE(first.waitForExit());
  ASSERT_TRUE(second.waitForExit());
  EXPECT_EQ(first.exitCode(), 0) << first.output() << first.errors();
  EXPECT_EQ(second.exitCode(), 0) << second.output() << second.errors();
  EXPECT_EQ(CountOf(first.output(), "A Tobrin progam válasza: \"Rendben\" "), 1);
  EXPECT_EQ(CountOf(second.output(), "A Tobrin progam válasza: \"Rendben\" "), 1);

  std::string reports = host.output();
  EXPECT_NE(reports.find("PrgParam1=JOB-A\nKommVegrehajtva=OK\n"), std::string::npos) << reports;
  EXPECT_NE(reports.find("PrgParam1=JOB-B\nKommVegrehajtva=ERROR\n"), std::string::npos) << reports;
  EXPECT_EQ(CountOf(host.errors(), "TobrinErp: answered dde.orvento.p"), 4) << host.errors();
}

TEST(WholeRun, TheHostIsStartedFromTheProgramFolderBeforePath) {
  TempFolder folder;
  std::string program = ProgramFolderWith(folder, true);
  std::string decoy = folder.file("decoy-started");
  folder.write("bin/TobrinErp", "#!/bin/sh\ntouch '" + decoy + "'\n");
  std::filesystem::permissions(folder.file("bin/TobrinErp"), std::filesystem::perms::owner_all);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("PATH", QString::fromStdString(folder.file("bin")) + ":/usr/bin:/bin");

  ChildProgram run(program, {"JOB-1"}, environment);
  ASSERT_TRUE(run.waitForExit());
  EXPECT_EQ(run.exitCode(), 0) << run.output() << run.errors();
  EXPECT_EQ(CountOf(run.output(), "A Tobrin progam válasza: \""), 1) << run.output();
  EXPECT_FALSE(std::filesystem::exists(decoy));
  EndInstances("Tobrin");
}

TEST(WholeRun, WithoutAHostTheRunIsNotAllowedToClose) {
  TempFolder folder;
  std::string program = ProgramFolderWith(folder, false);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("PATH", QString::fromStdString(folder.path()) + "empty:/usr/bin:/bin");

  ChildProgram run(program, {"JOB-1", "ok", "2000"}, environment);
  ASSERT_TRUE(run.waitForExit());
  EXPECT_EQ(run.exitCode(), 1);
  EXPECT_EQ(CountOf(run.output(), "Teljesített feladat küldése"), 1) << run.output();
  // The log does not claim a delivery that did not happen.
  EXPECT_EQ(CountOf(run.output(), "A teljesített feladatot nem sikerült elküldeni"), 1);
  EXPECT_EQ(CountOf(run.output(), "elküldve"), 0);
  EXPECT_EQ(CountOf(run.output(), "válasza"), 0);
}

}  // namespace
