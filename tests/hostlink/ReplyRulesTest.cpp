#include <gtest/gtest.h>

#include <optional>

#include "core/JobState.h"
#include "core/Log.h"
#include "hostlink/HostLink.h"
#include "support/LogLines.h"

namespace {

struct ReplyCase {
  const char* what;
  std::vector<std::string> reply;
  bool flagBefore;
  std::optional<std::string> logged;  // the message logged, if any
  bool flagAfter;
  bool armed;
};

TEST(KaptottDDEUzenetFeldolgozo, FollowsTheReplyRules) {
  const ReplyCase cases[] = {
      {"permission",
       {"PrgParam1=JOB-1", "PrgUzenet=Rendben", "PrgBezarodhat=1"},
       false,
       "Rendben",
       true,
       true},
      {"refusal after a permission",
       {"PrgParam1=JOB-1", "PrgUzenet=Nem", "PrgBezarodhat=0"},
       true,
       "Nem",
       false,
       false},
      {"another job", {"PrgParam1=JOB-2", "PrgBezarodhat=1"}, false, std::nullopt, false, false},
      {"another job leaves the flag",
       {"PrgParam1=JOB-2", "PrgBezarodhat=0"},
       true,
       std::nullopt,
       true,
       false},
      {"job id differing in case",
       {"PrgParam1=job-1", "PrgBezarodhat=1"},
       false,
       std::nullopt,
       false,
       false},
      {"job id with a blank",
       {"PrgParam1=JOB-1 ", "PrgBezarodhat=1"},
       false,
       std::nullopt,
       false,
       false},
      {"no job id", {"PrgUzenet=x", "PrgBezarodhat=1"}, false, std::nullopt, false, false},
      {"names in lower case",
       {"prgparam1=JOB-1", "prguzenet=kicsi", "prgbezarodhat=1"},
       false,
       "kicsi",
       true,
       true},
      {"names in upper case",
       {"PRGPARAM1=JOB-1", "PRGUZENET=NAGY", "PRGBEZARODHAT=1"},
       false,
       "NAGY",
       true,
       true},
      {"blank before the 1", {"PrgParam1=JOB-1", "PrgBezarodhat= 1"}, true, "", false, false},
      {"blank after the 1", {"PrgParam1=JOB-1", "PrgBezarodhat=1 "}, true, "", false, false},
      {"a word", {"PrgParam1=JOB-1", "PrgBezarodhat=igen"}, true, "", false, false},
      {"no PrgBezarodhat", {"PrgParam1=JOB-1", "PrgUzenet=m"}, true, "m", false, false},
      {"first PrgParam1 counts",
       {"PrgParam1=JOB-1", "PrgParam1=JOB-2", "PrgBezarodhat=1"},
       false,
       "",
       true,
       true},
      {"first PrgParam1 is another job",
       {"PrgParam1=JOB-2", "PrgParam1=JOB-1", "PrgBezarodhat=1"},
       false,
       std::nullopt,
       false,
       false},
      {"first PrgBezarodhat counts",
       {"PrgParam1=JOB-1", "PrgBezarodhat=0", "PrgBezarodhat=1"},
       true,
       "",
       false,
       false},
      {"value untrimmed after the first =",
       {"PrgParam1=JOB-1", "PrgUzenet= a=b ", "PrgBezarodhat=1"},
       false,
       " a=b ",
       true,
       true},
      {"other lines ignored",
       {"", "megjegyzes", "PrgParam1 =JOB-2", "PrgParam1=JOB-1", "=1", "PrgBezarodhat=1"},
       false,
       "",
       true,
       true},
      {"empty reply", {}, true, std::nullopt, true, false},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.what);
    JobState job;
    job.NAVExeParameter1 = "JOB-1";
    job.KuldesSikeresVolt = c.flagBefore;
    Log log;
    int armed = 0;
    KaptottDDEUzenetFeldolgozo(c.reply, job, log, [&] { ++armed; });

    std::vector<std::string> expected;
    if (c.logged) expected.push_back("A Tobrin progam válasza: \"" + *c.logged + "\" ");
    EXPECT_EQ(Messages(log), expected);
    EXPECT_EQ(job.KuldesSikeresVolt, c.flagAfter);
    EXPECT_EQ(armed, c.armed ? 1 : 0);
  }
}

TEST(KaptottDDEUzenetFeldolgozo, EveryPermissionArmsTheTimerAgain) {
  // Whether an armed timer restarts is the timer's business; every
  // permission asks for it.
  JobState job;
  job.NAVExeParameter1 = "7";
  Log log;
  int armed = 0;
  std::vector<std::string> allow{"PrgParam1=7", "PrgBezarodhat=1"};
  KaptottDDEUzenetFeldolgozo(allow, job, log, [&] { ++armed; });
  KaptottDDEUzenetFeldolgozo({"PrgParam1=7", "PrgBezarodhat=0"}, job, log, [&] { ++armed; });
  EXPECT_FALSE(job.KuldesSikeresVolt);
  KaptottDDEUzenetFeldolgozo(allow, job, log, [&] { ++armed; });
  EXPECT_TRUE(job.KuldesSikeresVolt);
  EXPECT_EQ(armed, 2);
  EXPECT_EQ(log.lines().size(), 3u);
}

}  // namespace
