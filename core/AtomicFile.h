#pragma once

#include <functional>
#include <string>
#include <string_view>

// Replaces the file at `path` with `bytes`: the bytes go to a temporary file
// beside the target, which is then renamed over it, so a failed write leaves
// the old file whole. A file without any write permission is not replaced.
// Throws std::runtime_error with a message naming the file when anything
// fails.
void ReplaceFileAtomically(const std::string& path, std::string_view bytes);

// The same for content that is produced while it is written: `write` gets
// the open temporary file and writes the new content into it, throwing to
// give up.
void ReplaceFileAtomically(const std::string& path, const std::function<void(int fd)>& write);

// Writes all of `bytes` to `fd`; throws std::runtime_error naming `path`
// when the file system refuses.
void WriteAll(int fd, std::string_view bytes, const std::string& path);

// Reads a whole file; throws std::runtime_error naming the file on failure.
std::string ReadWholeFile(const std::string& path);

// The first `size` bytes of a file (fewer when it is shorter); throws
// std::runtime_error naming the file on failure.
std::string ReadFileStart(const std::string& path, std::size_t size);

// The host's file-exists test: a regular file (or a link to one) is there;
// a folder, a pipe or a device of that name is not, so the program never
// treats it as its file (a pipe would block the read).
bool FileExists(const std::string& path);
