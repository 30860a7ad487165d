// TobrinErp: the stand-in for the host invoicing program in tests and the
// demo. With no sub-command it serves, which is how the program starts it.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <iostream>
#include <utility>

#include "Prepare.h"
#include "Serve.h"

namespace {

constexpr const char* kUsage =
    "Usage: TobrinErp [serve] [options]     serve the report and answer it\n"
    "       TobrinErp prepare DIR [options] write a program folder\n";

// Every command with its options: the usage lines, then each command's own
// help without its first line (Qt's "Usage:" line for that command).
void PrintHelp() {
  std::cout << kUsage;
  const std::pair<const char*, void (*)(QCommandLineParser&)> commands[] = {
      {"TobrinErp [serve] [options]", DescribeServe},
      {"TobrinErp prepare DIR [options]", DescribePrepare},
  };
  for (const auto& [synopsis, describe] : commands) {
    QCommandLineParser parser;
    describe(parser);
    QString help = parser.helpText();
    std::cout << "\n" << synopsis << "\n" << help.mid(help.indexOf('\n') + 1).toStdString();
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList arguments = app.arguments();

  if (arguments.size() == 2 && (arguments.at(1) == "--help" || arguments.at(1) == "-h")) {
    PrintHelp();
    return 0;
  }
  QString command = QStringLiteral("serve");
  if (arguments.size() > 1 && !arguments.at(1).startsWith('-')) command = arguments.takeAt(1);

  if (command == QLatin1String("serve")) return RunServe(arguments);
  if (command == QLatin1String("prepare")) return RunPrepare(arguments);

  std::cerr << "TobrinErp: unknown command \"" << command.toStdString() << "\"\n" << kUsage;
  return 2;
}
