/*
 * Inflates a gzip stream into one string, one 64 KiB block at a time. It starts over at each
 * further member, and returns nothing on a zlib error, on input that is cut short, or on output
 * beyond the limit.
 */
#include "core/Gzip.h"

#include <zlib.h>

#include <memory>

std::optional<std::string> Gunzip(std::string_view compressed, std::size_t limit) {
  z_stream stream{};
  // 16 + MAX_WBITS: a gzip header and trailer around the deflate stream.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  // inflateEnd frees zlib's state on every return below, the failing ones included.
  std::unique_ptr<z_stream, int (*)(z_stream*)> owned(&stream, inflateEnd);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string bytes;
  char buffer[65536];
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    int result = inflate(&stream, Z_NO_FLUSH);
    bytes.append(buffer, sizeof buffer - stream.avail_out);
    // Checked after each block, so up to limit plus one block is held before the call gives up.
    if (bytes.size() > limit) return std::nullopt;
    if (result == Z_STREAM_END) {
      if (stream.avail_in == 0) return bytes;
      // Another member follows.
      if (inflateReset(&stream) != Z_OK) return std::nullopt;
      continue;
    }
    if (result != Z_OK) return std::nullopt;
    // All input is used, yet the block was not filled and no end was reached: the stream stops
    // inside a member.
    if (stream.avail_in == 0 && stream.avail_out != 0) return std::nullopt;  // cut short
  }
}
