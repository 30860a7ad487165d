#pragma once

// Whether `byte` continues a UTF-8 sequence (10xxxxxx) instead of starting a
// character: counting the bytes that are not continuations counts the
// characters, and a cut before one that is not keeps characters whole.
constexpr bool IsUtf8Continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}
