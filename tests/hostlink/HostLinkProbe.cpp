// Stands in for the program around the host link: sends the report of one
// run and ends when the host allows it to close, as the window would. The
// tests copy it into a program folder under the program's own name.
//
// hostlink_probe JOB-ID [OUTCOME [WAIT-MS]]: prints the log lines; exit
// status 0 when the host allowed closing, 1 when it had not within WAIT-MS
// (8 s by default).

#include <QCoreApplication>
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "core/JobState.h"
#include "core/Log.h"
#include "hostlink/DdeError.h"
#include "hostlink/HostLink.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::cerr << "usage: hostlink_probe JOB-ID [OUTCOME [WAIT-MS]]\n";
    return 2;
  }
  std::optional<HostLink> link;
  try {
    link.emplace();
  } catch (const DdeError& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }

  JobState job;
  job.NAVExeParameter1 = argv[1];
  Log log;
  log.setListener([](const Log::Line& line) { std::cout << line.head() << std::endl; });

  QTimer closeTimer;
  closeTimer.setSingleShot(true);
  closeTimer.setInterval(600);
  QObject::connect(&closeTimer, &QTimer::timeout, [&] {
    if (job.KuldesSikeresVolt) QCoreApplication::quit();
  });
  auto arm = [&] {
    if (!closeTimer.isActive()) closeTimer.start();
  };
  QObject::connect(&*link, &HostLink::replyReceived, [&](const HostReply& reply) {
    if (KaptottDDEUzenetFeldolgozo(reply, job, log)) arm();
  });

  QTimer::singleShot(0, [&] {
    Report report;
    report.KommPrgParam = job.NAVExeParameter1;
    report.KommVegrehajtva = argc > 2 ? argv[2] : "ok";
    link->TobrinnakDDEUzenet(report, log);
    arm();
  });
  QTimer::singleShot(argc > 3 ? std::atoi(argv[3]) : 8000, [] { QCoreApplication::exit(1); });
  return QCoreApplication::exec();
}
