// Program entry: one run is one exchange with the NAV Online Számla service
// on behalf of the host program.

#include <clocale>
#include <cstdlib>
#include <iostream>
#include <memory>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "app/MainWindow.h"
#include "core/CodePage.h"
#include "core/ProgramFolder.h"
#include "core/SpillFile.h"
#include "hostlink/DdeError.h"
#include "hostlink/HostLink.h"
#include "nav/transport/TransportOptions.h"

namespace {

// Without a display Qt would abort; nobody could see or close the window
// then, so the program chooses the offscreen platform and must end by
// itself.
bool ChooseHeadlessPlatform() {
  auto unset = [](const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0';
  };
  if (unset("DISPLAY") && unset("WAYLAND_DISPLAY") && unset("QT_QPA_PLATFORM")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
  }
  return false;
}

// A headless run that gets no permission to close ends on its own.
constexpr int kHeadlessPermissionWaitMs = 60'000;

// Standard error carries the program's own lines only. Qt's diagnostics (a
// run-time folder it finds too open, a missing font) are nothing the user of
// a one-shot run can act on and are dropped; a fatal one ends the program,
// so it becomes the one line of a failed start.
void HandleQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) {
    std::cerr << kApplicationTitle << ": " << message.toStdString() << std::endl;
  }
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(HandleQtMessage);
  std::setlocale(LC_ALL, "");
  bool headless = ChooseHeadlessPlatform();
  CodePage codePage = CodePage::system();
  // Where texts of many megabytes wait outside memory.
  if (const char* folder = std::getenv("TMPDIR"); folder != nullptr && *folder != '\0') {
    SpillFile::useFolder(folder);
  }

  StartOptions options;
  // The host's bytes: a path reaches the file system as it was given, and
  // only what is shown is converted from the code page.
  for (int i = 1; i < argc; ++i) options.arguments.push_back(argv[i]);
  options.programFolder = ProgramFolder();
  options.codePage = codePage;
  options.headless = headless;
  // Never set in production: they point the exchange at a stand-in.
  options.transport =
      TransportOptionsFrom(std::getenv("SSL_CERT_FILE"), std::getenv("ORVENTO_CONNECT_TO"),
                           std::getenv("ORVENTO_HTTP_TIMEOUT"));

  // The host's four parameters are the program's only ones: the toolkit gets
  // none of them, or it would also read "-platform", "-style", "-reverse" and
  // the like as its own options (an unknown platform aborts the program).
  int toolkitArgc = 1;
  QApplication application(toolkitArgc, argv);
  QApplication::setApplicationDisplayName(QString());
  QApplication::setApplicationName("orvento");

  // The DDE service is there before the window, for the whole run.
  std::unique_ptr<HostLink> hostLink;
  try {
    hostLink = std::make_unique<HostLink>();
    hostLink->setCodePage(codePage);
  } catch (const DdeError& failure) {
    if (headless) {
      std::cerr << kApplicationTitle << ": " << failure.what() << std::endl;
    } else {
      QMessageBox::critical(nullptr, kApplicationTitle, QString::fromStdString(failure.what()));
    }
    return 1;
  }

  TFormMain FormMain(options, *hostLink);
  QObject::connect(hostLink.get(), &HostLink::replyReceived, &FormMain, &TFormMain::takeHostReply);
  if (headless) {
    QObject::connect(&FormMain, &TFormMain::exchangeFinished, &FormMain, [] {
      QTimer::singleShot(kHeadlessPermissionWaitMs, [] { QCoreApplication::exit(1); });
    });
  }
  FormMain.show();
  return application.exec();
}
