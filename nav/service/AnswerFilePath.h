#pragma once

#include <string>

#include "core/CodePage.h"

// The answer file beside the request: the request's folder (with its
// separator), its file name without the last four characters, whatever they
// are, and "_NAV_valasz.xml". A file name of four characters or fewer
// contributes nothing. The path is text in `codePage`, whose characters are
// counted.
std::string AnswerFilePath(const std::string& KuldendoXmlFajlElerese,
                           const CodePage& codePage = CodePage("UTF-8"));
