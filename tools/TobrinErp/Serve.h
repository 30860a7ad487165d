#pragma once

#include <QStringList>

class QCommandLineParser;

// `TobrinErp [serve] [options]`: serves the host's DDE service, prints every
// report it receives and answers it to every instance of the program.
// `arguments` starts with the program name; the sub-command is already
// taken out. Returns the exit status.
int RunServe(const QStringList& arguments);

// Gives `parser` the serve command's description and options.
void DescribeServe(QCommandLineParser& parser);
