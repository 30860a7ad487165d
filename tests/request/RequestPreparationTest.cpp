#include "nav/RequestPreparation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/LogLines.h"
#include "support/TempFolder.h"

TEST(AnswerFileName, DropsTheLastFourCharactersOfTheFileName) {
  struct Case {
    std::string request, answer;
  };
  const Case cases[] = {
      {"/data/req42.xml", "/data/req42_NAV_valasz.xml"},
      {"/data/a.x", "/data/_NAV_valasz.xml"},  // four characters or fewer leave nothing
      {"/data/abcd", "/data/_NAV_valasz.xml"},
      {"/data/req.request", "/data/req.req_NAV_valasz.xml"},
      {"/data/sz\xC3\xA1ml\xC3\xA1\xC5\x91.xml",
       "/data/sz\xC3\xA1ml\xC3\xA1\xC5\x91_NAV_valasz.xml"},
      {"/data/ki\xC3\xA1ll\xC3\xADt\xC3\xB3\xC5\x91\xC3\xA9\xC3\xA1",
       "/data/ki\xC3\xA1ll\xC3\xADt_NAV_valasz.xml"},
      {"/a.b/req", "/a.b/_NAV_valasz.xml"},  // the folder never loses characters
      {"req42.xml", "req42_NAV_valasz.xml"},
  };
  for (const Case& c : cases) EXPECT_EQ(AnswerFileName(c.request), c.answer) << c.request;
}

TEST(FindRequestFile, AcceptsOnlyAnExistingFile) {
  TempFolder folder;
  std::string request = folder.write("Sub/Req 1.xml", "<a/>");
  std::filesystem::create_directory(folder.file("Folder.xml"));

  struct Case {
    std::string path;
    bool available;
  };
  const Case cases[] = {
      {request, true},
      {folder.file("Sub/missing.xml"), false},
      {folder.file("Folder.xml"), false},  // a folder is not a request file
      {"   ", false},
      {"", false},
  };
  for (const Case& c : cases) {
    JobState job;
    ExchangeState exchange;
    Log log;
    FindRequestFile("manageInvoice", c.path, job, exchange, log);
    EXPECT_EQ(exchange.KuldendoElerheto, c.available) << c.path;
    EXPECT_EQ(job.KuldendoXmlFajlElerese, c.path);
    std::vector<std::string> expected = {"Xml kommunikáció típusa: \"manageInvoice\" "};
    if (c.available) {
      expected.push_back("Beküldendő xml fájl elérése: \"" + c.path + "\" ");
      EXPECT_EQ(job.VisszakapottXmlFajlElerese, folder.file("Sub/Req 1_NAV_valasz.xml"));
    } else {
      EXPECT_EQ(job.VisszakapottXmlFajlElerese, "");
    }
    EXPECT_EQ(Messages(log), expected) << c.path;
  }
}
