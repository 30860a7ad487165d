#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The program's folders from the ground up. A folder may include its own
// headers, those of the folders it names, and the C and C++ libraries it
// names; nothing from a folder above it.
struct Layer {
  std::string folder;
  std::set<std::string> folders;
  std::set<std::string> libraries;
};

void PrintTo(const Layer& layer, std::ostream* out) { *out << layer.folder << "/"; }

const std::vector<Layer> kLayers = {
    {"core", {}, {"iconv", "GLib"}},
    {"xml", {"core"}, {"libxml2"}},
    {"crypto", {}, {"OpenSSL"}},
    {"settings", {"core"}, {"libmdb", "GLib", "iconv"}},
    {"nav", {"core", "xml", "crypto"}, {"libcurl", "libxml2"}},
    {"hostlink", {"core"}, {"Qt"}},
    {"app",
     {"core", "xml", "crypto", "settings", "nav", "hostlink", "resources"},
     {"Qt", "libxml2", "libcurl", "OpenSSL", "libmdb", "GLib", "iconv"}},
};

// Folders of the repository that are not part of the program.
const std::set<std::string> kOutsideTheProgram = {"tools",   "tests", "bench", "resources",
                                                  "scripts", "docs",  "build"};

const fs::path kRoot = ORVENTO_SOURCE_DIR;

// The library an angle-bracket include belongs to, or "" for the standard
// library and the operating system's headers.
std::string LibraryOf(const std::string& header) {
  auto startsWith = [&](const char* prefix) { return header.rfind(prefix, 0) == 0; };
  if (header.size() > 1 && header[0] == 'Q' && std::isupper(static_cast<unsigned char>(header[1])))
    return "Qt";
  if (startsWith("Qt")) return "Qt";
  if (startsWith("libxml/")) return "libxml2";
  if (startsWith("curl/")) return "libcurl";
  if (startsWith("openssl/")) return "OpenSSL";
  if (startsWith("mdbtools")) return "libmdb";
  if (startsWith("glib")) return "GLib";
  if (header == "iconv.h") return "iconv";
  return "";
}

std::set<std::string> ProgramFolders() {
  std::set<std::string> folders;
  for (const auto& layer : kLayers) folders.insert(layer.folder);
  return folders;
}

// Every include in `folder` that the layer does not allow, as
// "file includes <what>".
std::vector<std::string> ForbiddenIncludes(const Layer& layer, int& filesRead) {
  const std::set<std::string> programFolders = ProgramFolders();
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(kRoot / layer.folder)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
    ++filesRead;
    const std::string file = entry.path().lexically_relative(kRoot).string();
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      const auto start = line.find_first_not_of(" \t");
      if (start == std::string::npos || line.compare(start, 8, "#include") != 0) continue;
      const auto open = line.find_first_of("\"<", start + 8);
      if (open == std::string::npos) continue;
      const auto close = line.find(line[open] == '"' ? '"' : '>', open + 1);
      if (close == std::string::npos) continue;
      const std::string header = line.substr(open + 1, close - open - 1);
      if (line[open] == '"') {
        const auto slash = header.find('/');
        if (slash == std::string::npos) continue;  // beside the file itself
        const std::string target = header.substr(0, slash);
        if (target == layer.folder || layer.folders.count(target)) continue;
        if (programFolders.count(target) || kOutsideTheProgram.count(target))
          found.push_back(file + " includes \"" + header + "\"");
      } else {
        const std::string library = LibraryOf(header);
        if (!library.empty() && !layer.libraries.count(library))
          found.push_back(file + " includes <" + header + "> (" + library + ")");
      }
    }
  }
  return found;
}

class Layering : public testing::TestWithParam<Layer> {};

TEST_P(Layering, IncludesOnlyFromTheFoldersAndLibrariesBelow) {
  const Layer& layer = GetParam();
  int filesRead = 0;
  const std::vector<std::string> forbidden = ForbiddenIncludes(layer, filesRead);
  EXPECT_GT(filesRead, 0) << "no sources found in " << (kRoot / layer.folder);
  for (const auto& include : forbidden) ADD_FAILURE() << include;
}

INSTANTIATE_TEST_SUITE_P(Folders, Layering, testing::ValuesIn(kLayers),
                         [](const testing::TestParamInfo<Layer>& info) {
                           return info.param.folder;
                         });

// A new folder of sources at the top must take its place in the table above,
// or its includes would go unchecked.
TEST(Layering, EveryFolderOfSourcesHasALayer) {
  const std::set<std::string> programFolders = ProgramFolders();
  for (const auto& entry : fs::directory_iterator(kRoot)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || name[0] == '.' || programFolders.count(name) ||
        kOutsideTheProgram.count(name))
      continue;
    // A build folder (build-sanitize/, build-fuzz/, any other name) holds
    // generated sources of its own.
    if (fs::exists(entry.path() / "CMakeCache.txt")) continue;
    const bool hasSources =
        std::any_of(fs::recursive_directory_iterator(entry.path()),
                    fs::recursive_directory_iterator(), [](const fs::directory_entry& file) {
                      return file.path().extension() == ".cpp" || file.path().extension() == ".h";
                    });
    EXPECT_FALSE(hasSources) << name << "/ holds sources but has no place in the layers";
  }
}

// The environment is read once, at the top: the layers below get what they
// need as arguments (the transport its options), so that tests hand them
// values instead of changing the process environment.
TEST(Layering, OnlyTheTopReadsTheEnvironment) {
  for (const Layer& layer : kLayers) {
    if (layer.folder == "app") continue;
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / layer.folder)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        if (line.find("getenv(") != std::string::npos) {
          ADD_FAILURE() << entry.path().lexically_relative(kRoot).string() << ":" << number
                        << " reads the environment: " << line;
        }
      }
    }
  }
}

}  // namespace
