/*
 * Finds the executable through /proc/self/exe and splits its path into folder and file name. When
 * that link cannot be read, the current folder and a fixed file name are used instead.
 */
#include "core/ProgramFolder.h"

#include <filesystem>

namespace {

std::filesystem::path ExecutablePath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::current_path() / "orvento" : path;
}

}  // namespace

std::string ProgramFolder() {
  std::string folder = ExecutablePath().parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string ProgramFileName() { return ExecutablePath().filename().string(); }
