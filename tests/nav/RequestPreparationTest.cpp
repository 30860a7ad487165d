/*
 * Checks that FindRequestFile accepts only a path to an existing regular file. For each path it
 * records the path on the job, sets the exchange's availability flag and logs the communication
 * type. Only a found file also logs its path and gets a response path derived beside it.
 */
#include "nav/request/RequestPreparation.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/LogLines.h"
#include "support/TempFolder.h"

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
      // The response path keeps the request's folder and stem and appends "_NAV_valasz.xml", so
      // "Sub/Req 1.xml" gives "Sub/Req 1_NAV_valasz.xml", space included.
      EXPECT_EQ(job.VisszakapottXmlFajlElerese, folder.file("Sub/Req 1_NAV_valasz.xml"));
    } else {
      EXPECT_EQ(job.VisszakapottXmlFajlElerese, "");
    }
    EXPECT_EQ(Messages(log), expected) << c.path;
  }
}
