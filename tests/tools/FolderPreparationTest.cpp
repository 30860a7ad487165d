// The host stand-in's program folder: the proxy keys it writes are the ones
// the program reads back.

#include "TobrinErp/FolderPreparation.h"

#include <gtest/gtest.h>

#include "DemoAccount.h"
#include "core/CodePage.h"
#include "settings/ProxyKeys.h"
#include "settings/SettingsFile.h"
#include "support/TempFolder.h"

namespace {

// Each row turns an option text into proxy keys, prepares a fresh folder with them, and reads the
// settings file back. All four fields must then match. For example, "[::1]:3128:u:jel:szo" expects
// host "[::1]", port 3128, user "u" and password "jel:szo", so a password keeps every colon that
// comes after the user.
TEST(FolderPreparation, TheProxyOptionIsReadBackByTheProgram) {
  struct Row {
    const char* option;  // nullptr: no --proxy
    ProxySettings expected;
  } rows[] = {
      {nullptr, {}},
      {"proxy.ceg.hu:3128", {"proxy.ceg.hu", 3128}},
      {"127.0.0.1:8888:irodai.proxy:Titkos", {"127.0.0.1", 8888, "irodai.proxy", "Titkos"}},
      {"[::1]:3128:u:jel:szo", {"[::1]", 3128, "u", "jel:szo"}},
      {"proxy:3128:u:", {"proxy", 3128, "u", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.option != nullptr ? row.option : "no --proxy");
    FolderPreparationOptions options{demo::kCompanyDatabase, 1};
    if (row.option != nullptr) {
      std::optional<ProxyKeys> keys = ProxyKeysFrom(row.option);
      // An ASSERT inside the loop ends the whole test at the first option that does not parse, so
      // the later rows are not run.
      ASSERT_TRUE(keys.has_value());
      options.proxy = *keys;
    }
    TempFolder folder;
    PrepareProgramFolder(folder.path(), options);

    // The settings come from "Tobrin.zip" in the prepared folder, read with the UTF-8 code page.
    // For the row without --proxy, every field must equal that of a default ProxySettings.
    ProxySettings read =
        ProxyFromSettings(ReadSettingsFile(folder.file("Tobrin.zip"), CodePage("UTF-8")));
    EXPECT_EQ(read.host, row.expected.host);
    EXPECT_EQ(read.port, row.expected.port);
    EXPECT_EQ(read.user, row.expected.user);
    EXPECT_EQ(read.password, row.expected.password);
  }
}

// "proxy:3128:user" is refused because the user has no colon after it, while "proxy:3128:u:" with
// an empty password is accepted above. "[::1]3128" is refused because the bracketed host is not
// followed by a colon.
TEST(FolderPreparation, AProxyOptionWithoutHostOrPortIsRefused) {
  for (const char* bad :
       {"", "proxy", "proxy:", ":3128", "[::1]", "[::1]3128", "[]:3128", "proxy:3128:user"}) {
    EXPECT_FALSE(ProxyKeysFrom(bad).has_value()) << bad;
  }
}

}  // namespace
