#pragma once

#include <string>

// The folder of the running executable (symlinks resolved), ending in '/'.
// It is the program's working folder: the settings, the log file and
// relative request paths are taken there.
std::string ProgramFolder();

// The file name of the running executable.
std::string ProgramFileName();
