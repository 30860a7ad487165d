/*
 * Creates one scratch folder per process on the first call and returns that same path on every
 * later call.
 */
#include <stdlib.h>

#include <stdexcept>

#include "FuzzCheck.h"

namespace fuzz {

const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvento-fuzz-XXXXXX";
    // mkdtemp fills in the X's in place.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
  }();
  return folder;
}

}  // namespace fuzz
