#pragma once

#include <QStringList>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/Anchors.h"
#include "core/CodePage.h"
#include "core/JobState.h"
#include "core/Log.h"
#include "nav/exchange/ExchangeWindow.h"
#include "nav/request/RequestReadAhead.h"
#include "nav/transport/TransportOptions.h"
#include "settings/LocalDatabase.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class ReportSender;
struct HostReply;

inline constexpr const char* kApplicationTitle = "NAV - Online számla - kommunikációs folyamat";

// How the program was started: what the window needs to know of its
// surroundings.
struct StartOptions {
  // As the operating system handed them over: bytes in the code page.
  std::vector<std::string> arguments;
  std::string programFolder;  // ending in '/'
  CodePage codePage = CodePage::system();
  // Nobody can see the window: failures go to standard error and the
  // program ends by itself.
  bool headless = false;
  // Where the exchange connects; production's by default.
  TransportOptions transport;
};

// The one window of the program. It owns the job state, the log and the two
// timers, runs the start-up when it is first shown and the exchange 400 ms
// later, and closes when the host allows it.
class TFormMain : public QWidget, public ExchangeWindow {
  Q_OBJECT

 public:
  TFormMain(StartOptions options, ReportSender& host, QWidget* parent = nullptr);
  ~TFormMain() override;

  JobState& job() { return job_; }
  Log& log() { return log_; }
  const std::vector<std::string>& MemoIni() const { return memoIni_; }
  const LocalDatabaseConnection& databaseConnection() const { return ADOConnectionLocal; }

  // Shows a failure that escaped start-up or the exchange. Replaceable so
  // that tests can see it instead of a modal dialog.
  void setFailureHandler(std::function<void(const std::string&)> handler);

  // ExchangeWindow
  void setHourGlassCursor(bool busy) override;
  void showErrorHighlight(const std::string& LabelHibasFekladat, const std::string& LabelHibaUzenet,
                          bool beep) override;
  void armCloseTimer() override;
  bool waitUntil(std::chrono::system_clock::time_point deadline) override;

  // The host's reply, handed over by the host link: applies the reply rule
  // to this window's job and log and arms the close timer when the host
  // allows closing.
  void takeHostReply(const HostReply& reply);

  bool closeTimerArmed() const { return TimerFormClose.isActive(); }
  int closeTimerRemainingMs() const { return TimerFormClose.remainingTime(); }
  bool errorHighlightShown() const;
  QString memoText() const;

 signals:
  // The exchange has ended and its report has gone to the host.
  void exchangeFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private slots:
  void TimerDataBaseOpenTimer();
  void TimerFormCloseTimer();
  void BitBtnBezarasClick();

 private:
  void buildControls();
  void FormShow();
  void FormClose();
  void showFailure(const std::string& message);
  void showLogLine(const Log::Line& line);

  StartOptions options_;
  ReportSender& host_;
  JobState job_;
  // The request file's path as the host gave it (the 3rd parameter's
  // bytes); job_ holds it converted for showing.
  std::string requestArgument_;
  Log log_;
  RequestReadAhead readAhead_;
  std::vector<std::string> memoIni_;
  // The log lines shown before the log control was made.
  QStringList linesBeforeTheLog_;
  LocalDatabaseConnection ADOConnectionLocal;
  bool shownOnce_ = false;
  // The wait of an exchange, while it runs, and whether the window was
  // closed during it.
  QEventLoop* wait_ = nullptr;
  bool closedWhileWaiting_ = false;
  bool cursorBusy_ = false;
  std::function<void(const std::string&)> failureHandler_;

  QTimer TimerDataBaseOpen;
  QTimer TimerFormClose;
  Anchors anchors_;
  QLabel* Label1 = nullptr;
  QPlainTextEdit* MemoLog = nullptr;
  QLabel* Image1 = nullptr;
  QPushButton* BitBtnBezaras = nullptr;
  QWidget* PanelHibaKiemeles = nullptr;
  QLabel* Image2 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* LabelHibasFekladat = nullptr;
  QLabel* LabelHibaUzenet = nullptr;
  QPlainTextEdit* MemoIniControl = nullptr;
};
