// TobrinErp: the stand-in for the host invoicing program in tests and the
// demo. With no sub-command it serves, which is how the program starts it.

#include <QCoreApplication>
#include <QStringList>
#include <iostream>

#include "Prepare.h"
#include "Serve.h"

namespace {

constexpr const char* kUsage =
    "Usage: TobrinErp [serve] [options]   serve the report and answer it (--help for options)\n"
    "       TobrinErp prepare DIR [options] write a program folder (prepare --help), its\n"
    "         settings file with a proxy: --proxy HOST:PORT[:USER:PASSWORD]\n";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList arguments = app.arguments();

  QString command = QStringLiteral("serve");
  if (arguments.size() > 1 && !arguments.at(1).startsWith('-')) command = arguments.takeAt(1);

  if (command == QLatin1String("serve")) return RunServe(arguments);
  if (command == QLatin1String("prepare")) return RunPrepare(arguments);

  std::cerr << "TobrinErp: unknown command \"" << command.toStdString() << "\"\n" << kUsage;
  return 2;
}
