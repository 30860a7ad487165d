#pragma once

#include <QStringList>

class QCommandLineParser;

// TobrinErp prepare DIR [options]: lays out a program folder; prints the
// request files it wrote, one "operation version path" line each.
int RunPrepare(const QStringList& arguments);

// Gives `parser` the prepare command's description, options and folder.
void DescribePrepare(QCommandLineParser& parser);
