/*
 * Creates a fresh temporary folder with mkdtemp and removes it with everything in it on
 * destruction; write() puts files below it, and ReadFile reads a whole file back as bytes.
 */
#include "support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvento-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in pattern's own buffer, so pattern then holds the created
  // folder's name.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Errors are ignored, so a destructor that cannot remove the folder never throws.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::write(const std::string& name, const std::string& bytes) const {
  std::string target = file(name);
  // Missing parent folders are created, so a name such as "a/b.xml" also works.
  std::filesystem::create_directories(std::filesystem::path(target).parent_path());
  std::ofstream out(target, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + target);
  return target;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  // A file that cannot be opened reads as an empty string.
  content << in.rdbuf();
  return content.str();
}
