#pragma once

#include <curl/curl.h>

// libcurl's functions that the transport calls, from the library loaded at
// run time. libcurl and the two dozen libraries it brings would otherwise be
// loaded and bound before the program's first line, a fifth of its start-up,
// while the post comes only after the window's start delay.
struct CurlLibrary {
  CURL* (*easyInit)();
  CURLcode (*easySetopt)(CURL*, CURLoption, ...);
  CURLcode (*easyPerform)(CURL*);
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
  void (*easyCleanup)(CURL*);
  const char* (*easyStrerror)(CURLcode);
  curl_slist* (*slistAppend)(curl_slist*, const char*);
  void (*slistFreeAll)(curl_slist*);
};

// The loaded and initialised library. The first call loads it; a call from
// another thread meanwhile waits for that. Throws std::runtime_error when the
// library cannot be loaded or initialised, and tries again on the next call.
const CurlLibrary& Curl();
