// Standard error is the program's own: whatever the toolkit or the Jet
// library has to say stays off it, and a headless start-up failure is the
// one line there.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "NavMock.h"
#include "ProgramRun.h"
#include "support/BusTestSupport.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFailurePrefix = "NAV - Online számla - kommunikációs folyamat: ";

struct StandardErrorCase {
  const char* name;
  // Puts a file in place in the program folder (given with its '/').
  std::function<void(const std::string& folder)> damage;
  int status;
  // The lines on standard error; {folder} stands for the program folder.
  std::vector<std::string> errors;
};

void PrintTo(const StandardErrorCase& c, std::ostream* out) { *out << c.name; }

std::string WithFolder(std::string line, const std::string& folder) {
  const std::string marker = "{folder}";
  std::size_t at = line.find(marker);
  if (at != std::string::npos) line.replace(at, marker.size(), folder);
  return line;
}

void CopyInto(const std::string& fixture, const std::string& target) {
  fs::copy_file(fixture, target, fs::copy_options::overwrite_existing);
}

class StandardErrorTest : public testing::TestWithParam<StandardErrorCase> {};

TEST_P(StandardErrorTest, HoldsOnlyTheProgramsOwnLines) {
  navmock::NavMock nav;
  TobrinErpProcess host({});
  ProgramRun run(ProgramRun::Errors::Apart);
  GetParam().damage(run.folder());
  // A run-time folder others may read makes the toolkit warn on every start.
  TempFolder runtime;
  fs::permissions(runtime.path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  run.start({kJob, "queryTaxpayer", run.request("queryTaxpayer", "3.0"), kInvoice},
            {nav.port(), nav.caFile()}, {{"XDG_RUNTIME_DIR", runtime.path()}});
  ASSERT_EQ(run.waitForExit(15s), GetParam().status) << run.output() << run.errors();

  std::vector<std::string> expected;
  for (const std::string& line : GetParam().errors) {
    expected.push_back(WithFolder(line, run.folder()));
  }
  EXPECT_EQ(Lines(run.errors()), expected) << run.errors();
  // The log itself still goes to standard output.
  EXPECT_GE(IndexOf(run.screen(),
                    "Indító paraméterek = \"" + std::string(kJob) + "\" \"queryTaxpayer\" \"" +
                        run.request("queryTaxpayer", "3.0") + "\" \"" + kInvoice + "\" "),
            0)
      << run.output();
}

const std::string kDamagedCatalog = ORVENTO_TEST_FIXTURES "/jet/damaged-catalog.mdb";

INSTANTIATE_TEST_SUITE_P(
    Runs, StandardErrorTest,
    testing::Values(
        StandardErrorCase{"Success", [](const std::string&) {}, 0, {}},
        // libmdb warns about the damaged file while it reads it, and the
        // run goes on: the local database is opened and nothing read from it.
        StandardErrorCase{"DamagedLocalDatabase",
                          [](const std::string& folder) {
                            CopyInto(kDamagedCatalog, folder + "mintaceg_2026.mdb");
                          },
                          0,
                          {}},
        StandardErrorCase{
            "DamagedSettingsDatabase",
            [](const std::string& folder) { CopyInto(kDamagedCatalog, folder + "Tobdef32.dll"); },
            1,
            {std::string(kFailurePrefix) +
             "Table 'tb_helyi_adatbazisok' not found in the database '{folder}Tobdef32.dll'."}},
        StandardErrorCase{"SettingsDatabaseWithAnotherPassword",
                          [](const std::string& folder) {
                            CopyInto(ORVENTO_TEST_FIXTURES "/jet4/V2000_with-password.mdb",
                                     folder + "Tobdef32.dll");
                          },
                          1,
                          {std::string(kFailurePrefix) + "Not a valid password."}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
