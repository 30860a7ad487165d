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
    // The exchange, one layer per phase over what the phases share, and the
    // driver over them all. No phase includes another.
    {"nav/service", {"core", "xml"}, {"libxml2"}},
    {"nav/request", {"core", "xml", "crypto", "nav/service"}, {"libxml2"}},
    {"nav/transport", {"core", "xml", "crypto", "nav/service"}, {"libcurl", "libxml2"}},
    {"nav/answer", {"core", "xml", "crypto", "nav/service"}, {"libxml2"}},
    {"nav/exchange",
     {"core", "xml", "crypto", "nav/service", "nav/request", "nav/transport", "nav/answer"},
     {"libxml2"}},
    {"nav",
     {"core", "xml", "crypto", "nav/service", "nav/request", "nav/transport", "nav/answer",
      "nav/exchange"},
     {"libxml2"}},
    {"hostlink", {"core"}, {"Qt"}},
    {"app",
     {"core", "xml", "crypto", "settings", "nav", "nav/service", "nav/request", "nav/transport",
      "nav/answer", "nav/exchange", "hostlink", "resources"},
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

// The layer folder a quoted include names: its longest leading run of folders
// that is a layer ("nav/request/X.h" is in nav/request, "nav/X.h" in nav), or
// its first folder; empty for a header beside the file.
std::string FolderOf(const std::string& header, const std::set<std::string>& programFolders) {
  std::string folder;
  for (auto slash = header.find('/'); slash != std::string::npos;
       slash = header.find('/', slash + 1)) {
    const std::string leading = header.substr(0, slash);
    if (folder.empty() || programFolders.count(leading)) folder = leading;
  }
  return folder;
}

// The sources of a layer's folder, without those of the folders inside it
// that are layers of their own.
std::vector<fs::path> SourcesOf(const std::string& folder,
                                const std::set<std::string>& programFolders) {
  std::vector<fs::path> sources;
  for (auto entry = fs::recursive_directory_iterator(kRoot / folder);
       entry != fs::recursive_directory_iterator(); ++entry) {
    const std::string relative = entry->path().lexically_relative(kRoot).string();
    if (entry->is_directory() && programFolders.count(relative)) {
      entry.disable_recursion_pending();
      continue;
    }
    const std::string extension = entry->path().extension().string();
    if (entry->is_regular_file() && (extension == ".h" || extension == ".cpp"))
      sources.push_back(entry->path());
  }
  return sources;
}

// Every include in `folder` that the layer does not allow, as
// "file includes <what>".
std::vector<std::string> ForbiddenIncludes(const Layer& layer, int& filesRead) {
  const std::set<std::string> programFolders = ProgramFolders();
  std::vector<std::string> found;
  for (const fs::path& path : SourcesOf(layer.folder, programFolders)) {
    ++filesRead;
    const std::string file = path.lexically_relative(kRoot).string();
    std::ifstream in(path);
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
        const std::string target = FolderOf(header, programFolders);
        if (target.empty()) continue;  // beside the file itself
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
                           std::string name = info.param.folder;
                           std::replace(name.begin(), name.end(), '/', '_');
                           return name;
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
    for (const fs::path& path : SourcesOf(layer.folder, ProgramFolders())) {
      std::ifstream in(path);
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        if (line.find("getenv(") != std::string::npos) {
          ADD_FAILURE() << path.lexically_relative(kRoot).string() << ":" << number
                        << " reads the environment: " << line;
        }
      }
    }
  }
}

}  // namespace
