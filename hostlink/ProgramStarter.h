#pragma once

#include <QDBusConnection>
#include <chrono>
#include <string>

// Starts a program by its command line, as the host link's fallback when the
// host's DDE service does not answer. The program is looked up in the
// executable's folder first, then on PATH, and started detached. It returns
// when the started process owns a DDE instance on the bus (it is then ready
// for a connect), when it has ended, or after `wait` at the most.
//
// True when the program was started (whether or not its service appeared);
// false when it cannot be found or started.
bool StartProgram(const std::string& commandLine,
                  QDBusConnection bus = QDBusConnection::sessionBus(),
                  std::chrono::milliseconds wait = std::chrono::seconds(5));

// The path StartProgram would run for `program`: the executable's folder
// first, then PATH. Empty when there is none.
std::string FindProgram(const std::string& program);
