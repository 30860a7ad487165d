/*
 * Drives host-reply handling from end to end. Reply lines are joined into text and parsed by
 * ProcessReplyText; when that yields a reply, KaptottDDEUzenetFeldolgozo applies it to a JobState
 * whose job id is JOB-1. Each table row gives the KuldesSikeresVolt value before the reply, the
 * one message expected in the Log, the flag afterwards and whether the close timer was asked for.
 * The rows show two rules: a reply for another job, or with no usable job id, logs nothing and
 * leaves the flag alone, while a reply for this job always logs its message, empty when PrgUzenet
 * is absent.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/JobState.h"
#include "core/Log.h"
#include "hostlink/HostLink.h"
#include "support/LogLines.h"
#include "support/RowName.h"

namespace {

// What the window does with a reply that arrives as these lines; returns
// whether the close timer was asked for.
bool TakeReply(const std::vector<std::string>& lines, JobState& job, Log& log) {
  // Each line gets its own trailing newline, so an empty list gives empty text.
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  std::optional<HostReply> reply = ProcessReplyText(text);
  // KaptottDDEUzenetFeldolgozo runs only when parsing gave a reply; otherwise the result is false
  // and neither job nor log is touched.
  return reply && KaptottDDEUzenetFeldolgozo(*reply, job, log);
}

struct ReplyCase {
  const char* what;
  std::vector<std::string> reply;
  // KuldesSikeresVolt before the reply; rows that expect the flag to be left alone start it true,
  // so an unwanted clearing shows up.
  bool flagBefore;
  std::optional<std::string> logged;  // the message logged, if any
  bool flagAfter;
  // Whether TakeReply reported that the close timer was requested.
  bool armed;
};

// Only the exact value 1 for PrgBezarodhat grants permission; " 1", "1 ", a word and a missing
// entry all clear the flag. In "other lines ignored" the line "PrgParam1 =JOB-2" is skipped, so
// the later JOB-1 line is the first job id and the permission arms the timer.
const ReplyCase kReplyCases[] = {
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

// The row's name, not its bytes, in the test's listing.
void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.what; }

class ReplyRules : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyRules, Apply) {
  const ReplyCase& c = GetParam();
  JobState job;
  // The only job id the rows treat as this job; the comparison is exact, so "job-1" and "JOB-1 "
  // count as other jobs.
  job.NAVExeParameter1 = "JOB-1";
  job.KuldesSikeresVolt = c.flagBefore;
  Log log;
  bool armed = TakeReply(c.reply, job, log);

  std::vector<std::string> expected;
  // A row expects at most one message: the reply text, quoted, after the fixed prefix.
  if (c.logged) expected.push_back("A Tobrin progam válasza: \"" + *c.logged + "\" ");
  EXPECT_EQ(Messages(log), expected);
  EXPECT_EQ(job.KuldesSikeresVolt, c.flagAfter);
  EXPECT_EQ(armed, c.armed);
}

INSTANTIATE_TEST_SUITE_P(KaptottDDEUzenetFeldolgozo, ReplyRules, testing::ValuesIn(kReplyCases),
                         [](const testing::TestParamInfo<ReplyCase>& info) {
                           return RowName(info.param.what);
                         });

TEST(KaptottDDEUzenetFeldolgozo, EveryPermissionArmsTheTimerAgain) {
  // Whether an armed timer restarts is the timer's business; every
  // permission asks for it.
  JobState job;
  job.NAVExeParameter1 = "7";
  Log log;
  int armed = 0;
  std::vector<std::string> allow{"PrgParam1=7", "PrgBezarodhat=1"};
  armed += TakeReply(allow, job, log);
  // A refusal for the same job clears the flag and does not count towards the timer requests.
  armed += TakeReply({"PrgParam1=7", "PrgBezarodhat=0"}, job, log);
  EXPECT_FALSE(job.KuldesSikeresVolt);
  armed += TakeReply(allow, job, log);
  EXPECT_TRUE(job.KuldesSikeresVolt);
  EXPECT_EQ(armed, 2);
  // All three replies name this job, so each one logs a line, even though none carries PrgUzenet.
  EXPECT_EQ(log.lines().size(), 3u);
}

}  // namespace
