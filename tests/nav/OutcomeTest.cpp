/*
 * Tests how an exchange's result becomes a report to the host, a window highlight and log lines. A
 * fixture holds a job state, a log, a recording window and a recording report sender; each test
 * sets job fields, builds an ExchangeContext over them and calls ReportOutcome, CheckFunctionCode,
 * HandleExchangeFailure or NAVxmlKuldesFogadas, then reads what the recorders, the log and the log
 * file captured. The cases cover trimming and underscoring of values, numbered defaults for empty
 * ones, the case-insensitive function code check, and the ERROR report after a failure or a
 * missing operation.
 */
#include "nav/exchange/Outcome.h"

#include <gtest/gtest.h>

#include "core/JobState.h"
#include "core/Log.h"
#include "nav/exchange/ExchangeContext.h"
#include "nav/ExchangeDriver.h"
#include "support/LogLines.h"
#include "support/RecordingExchangeWindow.h"
#include "support/RecordingReportSender.h"
#include "support/TempFolder.h"

namespace {

class OutcomeTest : public ::testing::Test {
 protected:
  ExchangeContext context() {
    return ExchangeContext{job, log, window, host, folder.path(), CodePage("UTF-8"), {}, nullptr};
  }

  // The folder the reporting writes Orvento.log into.
  TempFolder folder;
  JobState job;
  Log log;
  RecordingExchangeWindow window;
  RecordingReportSender host;
};

}  // namespace

// Worked example: " job 42 " loses its outer spaces and its inner space becomes an underscore,
// giving job_42. In the second value only the space turns into an underscore; the newline and the
// tab pass unchanged. The empty fifth parameter takes its numbered default.
TEST_F(OutcomeTest, NormalisesFillsDefaultsLogsReportsAndWritesTheLogFile) {
  job.NAVExeParameter1 = " job 42 ";
  job.NAVExeParameter2 = "manageInvoice";
  job.ValaszFunkcioKodjaStr = "ok";
  job.ValaszUzenetStr = "two words";
  job.VisszakuldendoErtek2 = "line\nbreak\tand tab";
  auto c = context();
  ReportOutcome(c);

  ASSERT_EQ(host.reports.size(), 1u);
  const Report& r = host.reports[0];
  EXPECT_EQ(r.KommPrgParam, "job_42");
  EXPECT_EQ(r.KommVegrehajtva, "ok");  // the host link upper-cases it on the wire
  EXPECT_EQ(r.VisszakapottAzonosito1, "manageInvoice");
  EXPECT_EQ(r.VisszakapottErtek1, "two_words");
  EXPECT_EQ(r.VisszakapottAzonosito2, "5_parameter_hiba");
  EXPECT_EQ(r.VisszakapottErtek2, "line\nbreak\tand_tab");
  EXPECT_EQ(r.VisszakapottHibauzenet, "");
  // The reply must echo the normalised identifier.
  EXPECT_EQ(job.NAVExeParameter1, "job_42");
  // Reporting arms the window's close timer exactly once.
  EXPECT_EQ(window.closeTimerArmings, 1);

  // Lines in the file end in CRLF, and the newline inside the second value also shows as CRLF, so
  // only "line" comes before it.
  std::string file = ReadFile(folder.file("Orvento.log"));
  EXPECT_NE(file.find("Tobrinnak DDE Uzenet: job_42 ok manageInvoice two_words 5_parameter_hiba "
                      "line\r\n"),
            std::string::npos);
  // The file's last line is closed with CRLF as well.
  EXPECT_EQ(file.substr(file.size() - 2), "\r\n");
}

// An untouched job gives the first five fields numbered defaults, while the second value and the
// error text stay empty. The logged line ends in two spaces, because the empty values add nothing
// between their separators.
TEST_F(OutcomeTest, EmptyValuesTakeTheirDefaults) {
  auto c = context();
  ReportOutcome(c);
  const Report& r = host.reports.at(0);
  EXPECT_EQ(r.KommPrgParam, "1_parameter_hiba");
  EXPECT_EQ(r.KommVegrehajtva, "2_parameter_hiba");
  EXPECT_EQ(r.VisszakapottAzonosito1, "3_parameter_hiba");
  EXPECT_EQ(r.VisszakapottErtek1, "4_parameter_hiba");
  EXPECT_EQ(r.VisszakapottAzonosito2, "5_parameter_hiba");
  EXPECT_EQ(r.VisszakapottErtek2, "");
  EXPECT_EQ(r.VisszakapottHibauzenet, "");
  EXPECT_EQ(Messages(log).back(),
            "Tobrinnak DDE Uzenet: 1_parameter_hiba 2_parameter_hiba 3_parameter_hiba "
            "4_parameter_hiba 5_parameter_hiba  ");
}

// Any letter case of OK counts as success. A leading or trailing blank, another code or an empty
// code each give one highlight naming the request file, the operation and the answer.
TEST_F(OutcomeTest, FunctionCodeCheckIgnoresCaseButNotBlanks) {
  struct Case {
    std::string code;
    bool highlighted;
  };
  const Case cases[] = {{"OK", false}, {"ok", false},   {"Ok", false}, {" OK", true},
                        {"OK ", true}, {"ERROR", true}, {"", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("function code \"" + c.code + "\"");
    // Cleared each round because the fixture's window lives through the whole loop.
    window.highlights.clear();
    job.ValaszFunkcioKodjaStr = c.code;
    job.KuldendoXmlFajlElerese = "/p/req.xml";
    job.ValaszUzenetStr = "msg";
    auto ctx = context();
    CheckFunctionCode(ctx, "manageInvoice");
    ASSERT_EQ(window.highlights.size(), c.highlighted ? 1u : 0u) << c.code;
    if (c.highlighted) {
      EXPECT_EQ(window.highlights[0].first,
                "Fájl: \"/p/req.xml\", NAV üzenet típusa: \"manageInvoice\" ");
      EXPECT_EQ(window.highlights[0].second, "Eredmény: \"" + c.code + "\", NAV üzenet: \"msg\" ");
    }
  }
}

// After a failure the report carries ERROR and the answer message already in the job, the busy
// cursor is cleared and the send is marked unsuccessful. The failure text is logged with its
// spaces but has them as underscores in the highlight and in the report.
TEST_F(OutcomeTest, GeneralFailureReportsErrorWithTheFailureText) {
  job.ValaszUzenetStr = "kept";
  window.cursorBusy = true;
  auto c = context();
  // Set after the context is built, yet the highlight shows it, so the context reaches the
  // fixture's job itself rather than a copy.
  job.KuldendoXmlFajlElerese = "/p/req.xml";
  HandleExchangeFailure(c, "queryInvoiceData",
                        "Could not convert variant of type (Null) into type (OleStr)");
  ReportOutcome(c);
  EXPECT_FALSE(window.cursorBusy);
  // The failure shows as one on screen, named in full, without the beep of
  // an answer that says no.
  ASSERT_EQ(window.highlights.size(), 1u);
  EXPECT_EQ(window.highlights[0].first,
            "Fájl: \"/p/req.xml\", NAV üzenet típusa: \"queryInvoiceData\" ");
  EXPECT_EQ(window.highlights[0].second,
            "Eredmény: \"ERROR\", NAV üzenet: \"kept\", hiba: \"Az xml beküldő prg hibára "
            "futott: Could_not_convert_variant_of_type_(Null)_into_type_(OleStr)\" ");
  EXPECT_EQ(window.beeps, 0);
  EXPECT_FALSE(job.KuldesSikeresVolt);
  auto messages = Messages(log);
  EXPECT_EQ(messages[0], "Az xml beküldő prg hibára futott.");
  EXPECT_EQ(messages[1], "Hiba: \"Could not convert variant of type (Null) into type (OleStr)\" ");
  const Report& r = host.reports.at(0);
  EXPECT_EQ(r.KommVegrehajtva, "ERROR");
  EXPECT_EQ(r.VisszakapottErtek1, "kept");
  EXPECT_EQ(r.VisszakapottHibauzenet,
            "Az_xml_beküldő_prg_hibára_futott:_Could_not_convert_variant_of_type_(Null)_into_"
            "type_(OleStr)");
}

// An empty or blank-only operation logs that nothing was done, names no file in the highlight, and
// reports NO_OPERATION with the second field at its default. The highlight shows the operation
// exactly as given, blanks included.
TEST_F(OutcomeTest, ExchangeWithoutOperationReportsDefaultsAndShowsTheHighlight) {
  for (const std::string operation : {"", "   ", "\t"}) {
    host.reports.clear();
    window.highlights.clear();
    // Reset so that a flag, log line or report left by the previous round cannot satisfy this
    // round's checks.
    job = JobState{};
    job.NAVExeParameter1 = "job";
    // Set true first so the test shows that the exchange clears it.
    job.KuldesSikeresVolt = true;
    log.clear();
    auto c = context();
    NAVxmlKuldesFogadas(c, "job", operation, "/does/not/matter.xml");
    EXPECT_FALSE(job.KuldesSikeresVolt);
    EXPECT_EQ(Messages(log)[0], "A program nem kapott paramétert. Nem hajtott végre műveletet. ");
    ASSERT_EQ(window.highlights.size(), 1u);
    EXPECT_EQ(window.highlights[0].first, "Fájl: \"\", NAV üzenet típusa: \"" + operation + "\" ");
    EXPECT_EQ(window.highlights[0].second,
              "Eredmény: \"\", NAV üzenet: \"\", hiba: \"NO_OPERATION\" ");
    EXPECT_EQ(host.reports.at(0).KommVegrehajtva, "2_parameter_hiba");
    EXPECT_EQ(host.reports.at(0).VisszakapottHibauzenet, "NO_OPERATION");
  }
}
