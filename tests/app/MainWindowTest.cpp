#include "app/MainWindow.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "jetdb/JetWriter.h"
#include "support/LogLines.h"
#include "support/RecordingReportSender.h"
#include "support/TempFolder.h"

namespace {

const char* kNotComplete =
    "A kommunikációs folyamat nem volt teljes egy hiba miatt. (A program nem záródott be "
    "automatikusan.) ";

class MainWindowTest : public ::testing::Test {
 protected:
  std::unique_ptr<TFormMain> makeWindow(std::vector<std::string> arguments) {
    StartOptions options{std::move(arguments), folder.path(), CodePage("UTF-8"), false, {}};
    auto window = std::make_unique<TFormMain>(options, host);
    window->setFailureHandler([this](const std::string& message) { failures.push_back(message); });
    return window;
  }

  static bool waitForExchange(TFormMain& window) {
    QSignalSpy finished(&window, &TFormMain::exchangeFinished);
    return finished.wait(5000);
  }

  TempFolder folder;
  RecordingReportSender host;
  std::vector<std::string> failures;
};

}  // namespace

TEST_F(MainWindowTest, StartsWithoutParametersAndReportsTheMissingOperation) {
  auto window = makeWindow({});
  window->show();
  EXPECT_TRUE(window->windowTitle().endsWith(" [Küldendő adat: ]"));
  ASSERT_FALSE(Messages(window->log()).empty());
  EXPECT_EQ(Messages(window->log())[0], "Indító paraméterek = \"\" \"\" \"\" \"\" ");
  EXPECT_TRUE(host.reports.empty());  // nothing before the start timer

  ASSERT_TRUE(waitForExchange(*window));
  auto messages = Messages(window->log());
  EXPECT_EQ(messages[1], "Ini fájl nem elérhető. ");
  EXPECT_EQ(messages[2], "A program nem kapott paramétert. Nem hajtott végre műveletet. ");
  ASSERT_EQ(host.reports.size(), 1u);
  EXPECT_EQ(host.reports[0].KommPrgParam, "1_parameter_hiba");
  EXPECT_EQ(host.reports[0].VisszakapottAzonosito1, "3_parameter_hiba");
  EXPECT_TRUE(window->errorHighlightShown());
  EXPECT_TRUE(window->closeTimerArmed());
  EXPECT_TRUE(std::filesystem::exists(folder.file("Orvento.log")));

  // No permission came: the close timer only logs and the window stays.
  QTest::qWait(800);
  EXPECT_EQ(Messages(window->log()).back(), kNotComplete);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(failures.empty());
}

TEST_F(MainWindowTest, ClosesWhenTheHostAllowsIt) {
  auto window = makeWindow({"job-1", " ", "", "req.xml", "4th"});
  window->show();
  EXPECT_EQ(Messages(window->log())[0], "Indító paraméterek = \"job-1\" \"\" \"req.xml\" \"4th\" ");
  ASSERT_TRUE(waitForExchange(*window));
  window->job().KuldesSikeresVolt = true;  // as the host's reply sets it
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 2000));
  EXPECT_EQ(Messages(window->log()).back(), "Folyamat rendben. A program automatikus bezárása... ");
}

TEST_F(MainWindowTest, ArmingAnArmedCloseTimerKeepsItsCount) {
  auto window = makeWindow({});
  window->armCloseTimer();
  QTest::qWait(300);
  window->armCloseTimer();
  // Still counting from the first arming, not restarted by the second.
  EXPECT_LE(window->closeTimerRemainingMs(), 450);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window->closeTimerArmed(); }, 2000));
  EXPECT_EQ(Messages(window->log()).back(), kNotComplete);
}

TEST_F(MainWindowTest, TheCaptionShowsTheRequestPathAsGiven) {
  auto window = makeWindow({"job", "op", "/p/a[*]b.xml"});
  window->show();
  ASSERT_NE(window->windowHandle(), nullptr);
  EXPECT_EQ(window->windowHandle()->title(),
            "NAV - Online számla - kommunikációs folyamat [Küldendő adat: /p/a[*]b.xml]");
}

TEST_F(MainWindowTest, StartUpRunsOnTheFirstShowOnly) {
  auto window = makeWindow({"a", "b"});
  window->show();
  window->hide();
  window->show();
  EXPECT_EQ(Messages(window->log()),
            (std::vector<std::string>{"Indító paraméterek = \"a\" \"b\" \"\" \"\" ",
                                      "Ini fájl nem elérhető. "}));
  ASSERT_TRUE(waitForExchange(*window));
  EXPECT_EQ(host.reports.size(), 1u);
}

TEST_F(MainWindowTest, ClosingBeforeTheStartTimerRunsNoExchange) {
  auto window = makeWindow({"job", "manageInvoice"});
  window->show();
  window->findChild<QPushButton*>("BitBtnBezaras")->click();
  QTest::qWait(600);
  EXPECT_TRUE(host.reports.empty());
  EXPECT_FALSE(std::filesystem::exists(folder.file("Orvento.log")));
}

TEST_F(MainWindowTest, ControlsFollowTheirAnchorsAndTheHighlightShortensTheLog) {
  auto window = makeWindow({});
  window->show();
  auto* memo = window->findChild<QPlainTextEdit*>("MemoLog");
  auto* button = window->findChild<QPushButton*>("BitBtnBezaras");
  auto* panel = window->findChild<QWidget*>("PanelHibaKiemeles");
  EXPECT_EQ(memo->geometry(), QRect(22, 37, 716, 282));

  window->showErrorHighlight("Fájl: \"\"", "Eredmény: \"\"", true);
  EXPECT_EQ(memo->height(), panel->y() - 34);
  EXPECT_EQ(window->findChild<QLabel*>("LabelHibasFekladat")->text(), "Fájl: \"\"");

  window->resize(861, 504);
  EXPECT_EQ(memo->geometry(), QRect(22, 37, 816, 291 + 100));
  EXPECT_EQ(button->geometry(), QRect(763, 452, 75, 25));
  EXPECT_EQ(panel->geometry(), QRect(128, 425, 629, 71));
}

// The controls are made once the start timer runs (reading the fonts for
// them waits until then); they must stand as if made with the window: shown,
// the log under the picture and the button and first in the tab order, with
// the lines written before it, the caption sized to its text.
TEST_F(MainWindowTest, ControlsMadeAfterTheStartLookAndActAsIfMadeWithTheWindow) {
  auto window = makeWindow({"JOB-1"});
  window->show();
  auto* memo = window->findChild<QPlainTextEdit*>("MemoLog");
  auto* caption = window->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
  auto* button = window->findChild<QPushButton*>("BitBtnBezaras");
  ASSERT_TRUE(memo && caption && button);
  for (QWidget* control : {static_cast<QWidget*>(memo), static_cast<QWidget*>(caption),
                           static_cast<QWidget*>(button)}) {
    EXPECT_TRUE(control->isVisible()) << control->metaObject()->className();
  }
  QStringList logLines;
  for (const std::string& line : window->log().texts()) logLines << QString::fromStdString(line);
  ASSERT_GE(logLines.size(), 2);
  EXPECT_EQ(memo->toPlainText(), logLines.join('\n'));

  QObjectList children = window->children();
  EXPECT_LT(children.indexOf(caption), children.indexOf(memo));
  EXPECT_LT(children.indexOf(memo), children.indexOf(button));
  EXPECT_GT(caption->width(), 150) << "the caption is sized to its text";

  // The window's controls that Tab reaches, in its order.
  std::vector<QWidget*> tabStops;
  for (QWidget* w = window->nextInFocusChain(); w != window.get(); w = w->nextInFocusChain()) {
    if (w->parentWidget() == window.get() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus)) {
      tabStops.push_back(w);
    }
  }
  EXPECT_EQ(tabStops, (std::vector<QWidget*>{memo, button}));
}

// A host path or a message of the service may hold what looks like markup;
// the highlight shows it as written.
TEST_F(MainWindowTest, TheHighlightShowsPathsAndMessagesAsPlainText) {
  auto window = makeWindow({});
  window->show();
  const std::string fileLine = "Fájl: \"/home/<i>tobrin</i>/req.xml\", NAV üzenet típusa: \"x\" ";
  const std::string resultLine = "Eredmény: \"ERROR\", NAV üzenet: \"a &lt; b\" ";
  window->showErrorHighlight(fileLine, resultLine, true);
  for (const auto& [name, text] :
       {std::pair{"LabelHibasFekladat", fileLine}, std::pair{"LabelHibaUzenet", resultLine}}) {
    SCOPED_TRACE(name);
    auto* label = window->findChild<QLabel*>(name);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QString::fromStdString(text));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // Drawn as markup, the text would be narrower than its characters.
    EXPECT_GE(label->sizeHint().width(),
              label->fontMetrics().horizontalAdvance(QString::fromStdString(text)));
  }
}

TEST_F(MainWindowTest, ShowsAVeryLongLineShortenedButKeepsItWholeInTheLog) {
  auto window = makeWindow({});
  std::string line(10'000'000, 'A');
  window->log().add(line);
  EXPECT_EQ(window->log().lines().back().size(), 20 + line.size());
  EXPECT_LT(window->memoText().size(), 5000);
}

TEST_F(MainWindowTest, AStartUpFailureIsShownAndNoExchangeRuns) {
  folder.write("Tobrin.zip", "ABNev=ceg\r\n");
  jetdb::WriteDatabase(folder.file("Tobdef32.dll"), "masik", {{"t", {"a"}, {}}});
  auto window = makeWindow({"job", "manageInvoice"});
  window->show();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "Not a valid password.");
  QTest::qWait(600);
  EXPECT_TRUE(host.reports.empty());
  EXPECT_EQ(Messages(window->log()).size(), 2u);  // the parameter and settings lines stay
  EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, ReadsTheSettingsAndKeepsTheLocalDatabaseOpenUntilClosed) {
  folder.write("Tobrin.zip", "ABNev=ceg\r\nNAVOnlineTecnUser=user\r\n");
  jetdb::WriteDatabase(folder.file("Tobdef32.dll"), "MossyPeak5830",
                       {{"tb_helyi_adatbazisok",
                         {"tb_hab_adatb_neve", "tb_hab_lokalis_fajlnev"},
                         {{"ceg", folder.file("ceg.mdb")}}}});
  jetdb::WriteDatabase(folder.file("ceg.mdb"), "MossyPeak5830", {{"t", {"a"}, {}}});
  auto window = makeWindow({});
  window->show();
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(window->MemoIni().size(), 2u);
  EXPECT_EQ(window->job().NAVOnlineTecnUser, "user");
  EXPECT_EQ(window->databaseConnection().connectedPath(), folder.file("ceg.mdb"));
  window->close();
  EXPECT_FALSE(window->databaseConnection().connected());
}

// checkRequest through the window: the read-ahead checks the request during
// the start delay, and findings show the error highlight as any error does.
TEST_F(MainWindowTest, CheckRequestShowsTheHighlightOnlyForFindings) {
  std::string sample =
      ReadFile(std::string(ORVENTO_TEST_FIXTURES) + "/schemas/api/queryTaxpayer.xml");
  auto hostForm = [&](std::chrono::system_clock::time_point time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32], digits[16];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
    std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &utc);
    std::string xml = sample;
    auto put = [&](const std::string& open, const std::string& text) {
      std::size_t begin = xml.find('>', xml.find(open)) + 1;
      xml.replace(begin, xml.find('<', begin) - begin, text);
    };
    put("<common:timestamp", stamp);
    put("<common:requestSignature", std::string("RID215118906689") + digits + "kulcs");
    return xml;
  };
  struct Case {
    std::chrono::system_clock::time_point stamped;
    const char* value;
    bool highlight;
  } cases[] = {{std::chrono::system_clock::now(), "VALID", false},
               {std::chrono::system_clock::now() - std::chrono::hours(30), "1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    folder.write("keres.xml", hostForm(c.stamped));
    host.reports.clear();
    auto window = makeWindow({"job", "checkRequest", "keres.xml", "SZ-1"});
    window->show();
    ASSERT_TRUE(waitForExchange(*window));
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0].VisszakapottErtek1, c.value);
    EXPECT_EQ(window->errorHighlightShown(), c.highlight);
  }
}
