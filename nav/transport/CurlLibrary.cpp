/*
 * Loads libcurl at run time, looks up the functions the transport calls into a CurlLibrary table
 * and runs its global set-up. Curl() keeps one cached table behind a mutex, so concurrent first
 * calls wait for a single load.
 */
#include "nav/transport/CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// The OpenSSL build, the one the program was built against (libcurl4, not
// libcurl3-gnutls).
constexpr const char* kCurlSoname = "libcurl.so.4";

// A missing symbol throws, so Load returns a table only when all its pointers are set.
template <typename Function>
void Resolve(void* library, const char* name, Function& function) {
  void* address = ::dlsym(library, name);
  if (address == nullptr) {
    throw std::runtime_error(std::string("The HTTP library has no function ") + name);
  }
  function = reinterpret_cast<Function>(address);
}

CurlLibrary Load() {
  // Never closed: the process keeps it until its end, as a linked library.
  void* library = ::dlopen(kCurlSoname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = ::dlerror();
    throw std::runtime_error(std::string("The HTTP library cannot be loaded: ") +
                             (reason != nullptr ? reason : kCurlSoname));
  }
  CurlLibrary curl{};
  // curl_global_init is called only here, so it stays a local rather than a field of the table.
  CURLcode (*globalInit)(long) = nullptr;
  Resolve(library, "curl_global_init", globalInit);
  Resolve(library, "curl_easy_init", curl.easyInit);
  Resolve(library, "curl_easy_setopt", curl.easySetopt);
  Resolve(library, "curl_easy_perform", curl.easyPerform);
  Resolve(library, "curl_easy_getinfo", curl.easyGetinfo);
  Resolve(library, "curl_easy_cleanup", curl.easyCleanup);
  Resolve(library, "curl_easy_strerror", curl.easyStrerror);
  Resolve(library, "curl_slist_append", curl.slistAppend);
  Resolve(library, "curl_slist_free_all", curl.slistFreeAll);
  // Set-up runs after every lookup, so a missing function fails before libcurl's global state
  // exists.
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    throw std::runtime_error("The HTTP library cannot be initialised");
  }
  return curl;
}

}  // namespace

const CurlLibrary& Curl() {
  static std::mutex mutex;
  static std::optional<CurlLibrary> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  // A throwing Load leaves `loaded` empty, so the next call loads again.
  if (!loaded) loaded = Load();
  return *loaded;
}
