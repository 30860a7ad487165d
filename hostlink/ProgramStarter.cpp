#include "hostlink/ProgramStarter.h"

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <fstream>
#include <thread>

#include "core/ProgramFolder.h"

namespace {

bool OwnsDdeInstance(QDBusConnection& bus, qint64 pid) {
  if (!bus.isConnected() || bus.interface() == nullptr) return false;
  QDBusReply<QStringList> names = bus.interface()->registeredServiceNames();
  if (!names.isValid()) return false;
  QString suffix = QStringLiteral(".p") + QString::number(pid);
  for (const QString& name : names.value()) {
    if (name.startsWith(QLatin1String("dde.")) && name.endsWith(suffix)) return true;
  }
  return false;
}

// The started program is detached and not our child, so we cannot wait for
// it; and where nobody reaps orphans it lingers as a zombie after its end.
bool IsRunning(qint64 pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content;
  if (!std::getline(stat, content)) return false;
  // The state follows the command name, which is in parentheses and may
  // itself hold blanks and parentheses.
  std::size_t close = content.rfind(')');
  if (close == std::string::npos || close + 2 >= content.size()) return false;
  char state = content[close + 2];
  return state != 'Z' && state != 'X';
}

}  // namespace

std::string FindProgram(const std::string& program) {
  QString name = QString::fromStdString(program);
  if (name.isEmpty()) return {};
  if (name.contains('/')) {
    return QStandardPaths::findExecutable(name).toStdString();
  }
  QString inFolder =
      QStandardPaths::findExecutable(name, {QString::fromStdString(ProgramFolder())});
  if (!inFolder.isEmpty()) return inFolder.toStdString();
  return QStandardPaths::findExecutable(name).toStdString();
}

bool StartProgram(const std::string& commandLine, QDBusConnection bus,
                  std::chrono::milliseconds wait) {
  QStringList arguments = QProcess::splitCommand(QString::fromStdString(commandLine));
  if (arguments.isEmpty()) return false;
  std::string program = FindProgram(arguments.takeFirst().toStdString());
  if (program.empty()) return false;

  qint64 pid = 0;
  if (!QProcess::startDetached(QString::fromStdString(program), arguments, QString(), &pid)) {
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (OwnsDdeInstance(bus, pid) || !IsRunning(pid)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}
