#pragma once

#include <string>

// A resident memory figure of this process from /proc/self/status ("VmRSS",
// "VmHWM"), in kB; -1 when there is none.
long StatusKilobytes(const std::string& field);

// Starts a new peak of resident memory (VmHWM) at the current size; false
// when the kernel does not allow it.
bool ResetPeakMemory();
