#pragma once

#include <QStringList>

// TobrinErp prepare DIR [options]: lays out a program folder; prints the
// request files it wrote, one "operation version path" line each.
int RunPrepare(const QStringList& arguments);
