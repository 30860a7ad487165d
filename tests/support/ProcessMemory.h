#pragma once

#include <string>

// A resident memory figure of this process from /proc/self/status ("VmRSS",
// "VmHWM"), in kB; -1 when there is none.
long StatusKilobytes(const std::string& field);

// Starts a new peak of resident memory (VmHWM) at the current size; false
// when the kernel does not allow it.
bool ResetPeakMemory();

// AddressSanitizer keeps freed memory for itself and copies on every
// reallocation: under it, peak figures say nothing of the program's own.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVENTO_TESTS_UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ORVENTO_TESTS_UNDER_ADDRESS_SANITIZER)
inline constexpr bool kPeakMemoryMeansSomething = false;
#else
inline constexpr bool kPeakMemoryMeansSomething = true;
#endif
