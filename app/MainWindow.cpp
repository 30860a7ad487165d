#include "app/MainWindow.h"

#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <iostream>

#include "app/StartParameters.h"
#include "core/Utf8.h"
#include "hostlink/HostLink.h"
#include "nav/ExchangeDriver.h"
#include "nav/exchange/ExchangeContext.h"
#include "nav/transport/HttpsTransport.h"
#include "settings/Settings.h"

namespace {

constexpr int kStartDelayMs = 400;
constexpr int kCloseDelayMs = 600;
// A line longer than this is shown shortened on screen (the log file keeps
// it whole): laying out a megabyte-long line freezes a text widget.
constexpr std::size_t kLongestShownLine = 4000;

QString q(const std::string& text) { return QString::fromStdString(text); }

// A text as the screen shows it: one over the longest shown line cut there,
// whole characters kept.
QString Shown(const std::string& text) {
  if (text.size() <= kLongestShownLine) return q(text);
  std::size_t cut = kLongestShownLine;
  while (cut > 0 && IsUtf8Continuation(text[cut])) --cut;
  return q(text.substr(0, cut)) + " …";
}

// One of the program's own pictures, all PNG. Named, the format is read by
// the toolkit's own reader; guessed, every image plugin would be loaded
// first to ask whether it knows the file.
QPixmap PngResource(const QString& path) {
  QImageReader reader(path, "png");
  reader.setAutoDetectImageFormat(false);
  return QPixmap::fromImageReader(&reader);
}

}  // namespace

TFormMain::TFormMain(StartOptions options, ReportSender& host, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), host_(host) {
  setWindowTitle(kApplicationTitle);
  setWindowIcon(QIcon(PngResource(":/orvento.png")));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  QFont::insertSubstitution("Tahoma", "DejaVu Sans");
  QFont font("Tahoma");
  font.setPixelSize(11);
  setFont(font);
  resize(761, 404);
  setMinimumSize(300, 230);

  TimerDataBaseOpen.setInterval(kStartDelayMs);
  TimerFormClose.setInterval(kCloseDelayMs);
  TimerDataBaseOpen.setTimerType(Qt::PreciseTimer);
  TimerFormClose.setTimerType(Qt::PreciseTimer);
  connect(&TimerDataBaseOpen, &QTimer::timeout, this, &TFormMain::TimerDataBaseOpenTimer);
  connect(&TimerFormClose, &QTimer::timeout, this, &TFormMain::TimerFormCloseTimer);
  log_.setListener([this](const Log::Line& line) { showLogLine(line); });

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

TFormMain::~TFormMain() = default;

// Made once the start timer runs, not with the window: a text control and a
// label's size need the fonts read, which takes longer than all the rest of
// the window, and the start delay is there for the window to appear.
// Nothing is painted before they are made, so the window looks and acts as
// if they had been made with it; the log lines written before are shown
// now.
void TFormMain::buildControls() {
  if (MemoLog != nullptr) return;
  Label1 = new QLabel("Online számla xml kommunikáció naplója:", this);
  Label1->move(22, 18);
  Label1->adjustSize();

  MemoLog = new QPlainTextEdit(this);
  MemoLog->setObjectName("MemoLog");
  MemoLog->setGeometry(22, 37, 716, 282);
  MemoLog->setReadOnly(true);
  MemoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  MemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  Image1 = new QLabel(this);
  Image1->setGeometry(22, 338, 90, 43);
  Image1->setPixmap(PngResource(":/logo.png"));
  Image1->setAlignment(Qt::AlignCenter);

  BitBtnBezaras = new QPushButton("Bezárás", this);
  BitBtnBezaras->setObjectName("BitBtnBezaras");
  BitBtnBezaras->setGeometry(663, 352, 75, 25);
  connect(BitBtnBezaras, &QPushButton::clicked, this, &TFormMain::BitBtnBezarasClick);

  PanelHibaKiemeles = new QWidget(this);
  PanelHibaKiemeles->setObjectName("PanelHibaKiemeles");
  PanelHibaKiemeles->setGeometry(128, 325, 529, 71);
  Image2 = new QLabel(PanelHibaKiemeles);
  Image2->setGeometry(-2, 10, 16, 16);
  Image2->setPixmap(PngResource(":/exclamation.png"));
  Label2 = new QLabel("Feldolgozási hiba kiemelése:", PanelHibaKiemeles);
  Label2->move(20, 10);
  QFont bold = font();
  bold.setBold(true);
  Label2->setFont(bold);
  Label2->adjustSize();
  LabelHibasFekladat = new QLabel(PanelHibaKiemeles);
  LabelHibasFekladat->setObjectName("LabelHibasFekladat");
  LabelHibasFekladat->setGeometry(0, 32, 529, 16);
  // Paths and the service's messages are shown as written, never as markup.
  LabelHibasFekladat->setTextFormat(Qt::PlainText);
  LabelHibaUzenet = new QLabel(PanelHibaKiemeles);
  LabelHibaUzenet->setObjectName("LabelHibaUzenet");
  LabelHibaUzenet->setGeometry(0, 51, 529, 16);
  LabelHibaUzenet->setTextFormat(Qt::PlainText);
  LabelHibaUzenet->setStyleSheet("color: #b00020;");
  PanelHibaKiemeles->hide();

  MemoIniControl = new QPlainTextEdit(this);
  MemoIniControl->setGeometry(156, 102, 185, 89);
  MemoIniControl->hide();

  setTabOrder(MemoLog, BitBtnBezaras);
  anchors_.anchor(Label1, Anchors::Left | Anchors::Top);
  anchors_.anchor(MemoLog, Anchors::Left | Anchors::Top | Anchors::Right | Anchors::Bottom);
  anchors_.anchor(Image1, Anchors::Left | Anchors::Bottom);
  anchors_.anchor(BitBtnBezaras, Anchors::Right | Anchors::Bottom);
  anchors_.anchor(PanelHibaKiemeles, Anchors::Left | Anchors::Right | Anchors::Bottom);
  anchors_.anchor(MemoIniControl, Anchors::Left | Anchors::Top);

  for (const QString& line : linesBeforeTheLog_) MemoLog->appendPlainText(line);
  linesBeforeTheLog_.clear();
  QStringList iniLines;
  for (const std::string& line : memoIni_) iniLines << q(line);
  MemoIniControl->setPlainText(iniLines.join('\n'));
  // Children made after their window was shown are not shown with it.
  if (isVisible()) {
    for (QWidget* control :
         std::initializer_list<QWidget*>{Label1, MemoLog, Image1, BitBtnBezaras}) {
      control->show();
    }
  }
}

void TFormMain::setFailureHandler(std::function<void(const std::string&)> handler) {
  failureHandler_ = std::move(handler);
}

void TFormMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A window can be shown more than once (minimised and restored, for
  // example); the start-up runs on the first time only.
  if (shownOnce_) return;
  shownOnce_ = true;
  try {
    FormShow();
  } catch (const std::exception& failure) {
    buildControls();
    showFailure(failure.what());
  }
}

void TFormMain::FormShow() {
  if (::chdir(options_.programFolder.c_str()) != 0) {
    throw std::runtime_error("Cannot change to the program's folder \"" + options_.programFolder +
                             "\"");
  }
  linesBeforeTheLog_.clear();
  log_.clear();
  job_ = JobState{};

  auto parameters = TakeStartParameters(options_.arguments);
  job_.NAVExeParameter1 = options_.codePage.toUtf8(parameters[0]);
  job_.NAVExeParameter2 = options_.codePage.toUtf8(parameters[1]);
  job_.NAVExeParameter3 = options_.codePage.toUtf8(parameters[2]);
  job_.NAVExeParameter4 = options_.codePage.toUtf8(parameters[3]);
  requestArgument_ = parameters[2];
  log_.add("Indító paraméterek = \"" + job_.NAVExeParameter1 + "\" \"" + job_.NAVExeParameter2 +
           "\" \"" + job_.NAVExeParameter3 + "\" \"" + job_.NAVExeParameter4 + "\" ");
  // Qt reads "[*]" in a title as its modified-marker placeholder; doubled, it
  // shows as written.
  setWindowTitle(windowTitle() +
                 q(" [Küldendő adat: " + job_.NAVExeParameter3 + "]").replace("[*]", "[*][*]"));

  ReadSettingsAndOpenDatabases(options_.programFolder, job_, log_, memoIni_, ADOConnectionLocal,
                               options_.codePage);

  TimerDataBaseOpen.start();
  // The start delay is idle time: the request is read, hashed and checked, the
  // window's controls made and the HTTP library loaded in it, rather than
  // before or after it.
  readAhead_.start(job_.NAVExeParameter2, requestArgument_, CheckKeysOf(job_));
  buildControls();
  QTimer::singleShot(0, this, [] { PreloadHttpsTransport(); });
}

void TFormMain::TimerDataBaseOpenTimer() {
  TimerDataBaseOpen.stop();
  ExchangeContext context{
      job_,
      log_,
      *this,
      host_,
      options_.programFolder,
      options_.codePage,
      options_.transport,
      &readAhead_,
  };
  try {
    NAVxmlKuldesFogadas(context, job_.NAVExeParameter1, job_.NAVExeParameter2, requestArgument_);
  } catch (const std::exception& failure) {
    showFailure(failure.what());
  }
  emit exchangeFinished();
}

void TFormMain::TimerFormCloseTimer() {
  TimerFormClose.stop();
  if (job_.KuldesSikeresVolt) {
    log_.add("Folyamat rendben. A program automatikus bezárása... ");
    close();
  } else {
    log_.add(
        "A kommunikációs folyamat nem volt teljes egy hiba miatt. (A program nem záródott be "
        "automatikusan.) ");
  }
}

void TFormMain::BitBtnBezarasClick() { close(); }

void TFormMain::closeEvent(QCloseEvent* event) {
  if (wait_ != nullptr) {
    closedWhileWaiting_ = true;
    wait_->quit();
  }
  FormClose();
  QWidget::closeEvent(event);
}

void TFormMain::FormClose() {
  TimerDataBaseOpen.stop();
  TimerFormClose.stop();
  ADOConnectionLocal.Disconnect();
}

void TFormMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  anchors_.apply(size());
}

void TFormMain::setHourGlassCursor(bool busy) {
  if (busy == cursorBusy_) return;
  cursorBusy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void TFormMain::showErrorHighlight(const std::string& fileLine, const std::string& resultLine,
                                   bool beep) {
  buildControls();
  if (beep) QApplication::beep();
  // A message of the service may run to megabytes; a label laid out at that
  // length takes gigabytes.
  LabelHibasFekladat->setText(Shown(fileLine));
  LabelHibaUzenet->setText(Shown(resultLine));
  MemoLog->resize(MemoLog->width(), PanelHibaKiemeles->y() - 34);
  anchors_.reanchor(MemoLog);
  PanelHibaKiemeles->show();
}

bool TFormMain::waitUntil(std::chrono::system_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::system_clock::now());
  if (left.count() <= 0) return true;
  QEventLoop wait;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  connect(&timer, &QTimer::timeout, &wait, &QEventLoop::quit);
  timer.start(static_cast<int>(std::min<long long>(left.count(), INT32_MAX)));
  wait_ = &wait;
  closedWhileWaiting_ = false;
  wait.exec();
  wait_ = nullptr;
  return !closedWhileWaiting_;
}

void TFormMain::armCloseTimer() {
  if (!TimerFormClose.isActive()) TimerFormClose.start();
}

void TFormMain::takeHostReply(const HostReply& reply) {
  if (KaptottDDEUzenetFeldolgozo(reply, job_, log_)) armCloseTimer();
}

bool TFormMain::errorHighlightShown() const {
  return PanelHibaKiemeles != nullptr && PanelHibaKiemeles->isVisible();
}

QString TFormMain::memoText() const {
  return MemoLog != nullptr ? MemoLog->toPlainText() : linesBeforeTheLog_.join('\n');
}

void TFormMain::showLogLine(const Log::Line& line) {
  // Without a display the log is all anyone can see of a run.
  if (options_.headless) {
    CodePage::PieceConverter converter(options_.codePage,
                                       [](std::string_view piece) { std::cout << piece; });
    log_.read(line, [&](std::string_view piece) { converter.feed(piece); });
    converter.finish();
    std::cout << std::endl;
  }
  // A long line's head holds more than the screen shows of it.
  QString shown = Shown(line.head());
  if (MemoLog != nullptr) {
    MemoLog->appendPlainText(shown);
  } else {
    linesBeforeTheLog_ << shown;
  }
}

void TFormMain::showFailure(const std::string& message) {
  if (failureHandler_) {
    failureHandler_(message);
  } else if (options_.headless) {
    std::cerr << kApplicationTitle << ": " << message << std::endl;
    // Queued: a start-up failure happens before the event loop runs, and
    // exit() would do nothing then.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
  } else {
    QMessageBox::critical(this, kApplicationTitle, q(message));
  }
}
