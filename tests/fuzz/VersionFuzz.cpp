// API version comparison: three versions, one a line.
#include "FuzzCheck.h"
#include "nav/service/ApiVersion.h"

namespace {
// Maps any comparison result to -1, 0 or 1, so results of different size can be compared; for
// example 5 gives 1 and -3 gives -1.
int Sign(int value) { return (value > 0) - (value < 0); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [a, rest] = fuzz::FirstLine(fuzz::Bytes(data, size));
  // The input is cut at its first two line breaks into a and b, and c takes whatever is left after
  // them.
  auto [b, c] = fuzz::FirstLine(rest);
  FUZZ_CHECK(CompareApiVersion(a, a) == 0);
  int ab = Sign(CompareApiVersion(a, b));
  int bc = Sign(CompareApiVersion(b, c));
  FUZZ_CHECK(ab == -Sign(CompareApiVersion(b, a)));
  // Two versions compare equal only when their strings are identical, so no two different
  // spellings count as the same version.
  FUZZ_CHECK((ab == 0) == (a == b));
  // Transitivity is checked only when both steps point the same way, because a mixed or equal pair
  // says nothing about a against c.
  if (ab == bc && ab != 0) FUZZ_CHECK(Sign(CompareApiVersion(a, c)) == ab);
  FUZZ_CHECK(VersionAbove(a, b) == (ab > 0));
  FUZZ_CHECK(VersionBelow(a, b) == (ab < 0));
  return 0;
}
