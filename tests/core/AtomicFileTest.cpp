/*
 * Checks that ReplaceFileAtomically and PendingFile give either the whole new contents or the old
 * file, and never a leftover temporary file. This holds whether the write finishes, throws, is
 * refused at the rename or is cut off by a kill. A symbolic link is followed, and the file it
 * points to keeps its permissions.
 */
#include "core/AtomicFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Lists the names in the folder, so a test can prove that nothing was left beside the target.
std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A file name as long as the file system allows: a temporary name made by
// adding to it would not fit.
TEST(AtomicFile, ReplacesAFileWhoseNameHasTheLongestLengthAllowed) {
  TempFolder folder;
  const std::string name = std::string(250, 'a') + ".xml";
  ASSERT_EQ(name.size(), 254u);
  const std::string path = folder.write(name, "old");
  ReplaceFileAtomically(path, "new");
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(NamesIn(folder.path()), std::set<std::string>{name});
}

TEST(AtomicFile, APendingFileDroppedOrRefusedLeavesNothingBehind) {
  TempFolder folder;
  const std::string path = folder.write("answer.xml", "old");
  {
    // Destroyed at the end of this block after only a partial write, so the target must still read
    // "old".
    PendingFile pending(path);
    WriteAll(pending.fd(), "half of it", path);
  }
  EXPECT_EQ(ReadFile(path), "old");
  // The writer callback throws, so the exception must pass through and the target must keep "old".
  EXPECT_THROW(ReplaceFileAtomically(path, [&](int) { throw std::runtime_error("given up"); }),
               std::runtime_error);
  EXPECT_EQ(ReadFile(path), "old");

  // A folder where the file should be: the write is refused at the rename.
  fs::create_directory(folder.file("folder.xml"));
  EXPECT_THROW(ReplaceFileAtomically(folder.file("folder.xml"), "x"), std::runtime_error);
  EXPECT_EQ(NamesIn(folder.path()), (std::set<std::string>{"answer.xml", "folder.xml"}));
}

TEST(AtomicFile, AKillWhileWritingLeavesTheOldFileAndNothingElse) {
  TempFolder folder;
  const std::string path = folder.write("request.xml", "old");
  // Through the pipe the child reports that its 4 MiB are written, so the kill lands in the middle
  // of the write.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Only the child replaces the file, and _exit ends it without running inherited exit handlers.
  if (child == 0) {
    ReplaceFileAtomically(path, [&](int fd) {
      WriteAll(fd, std::string(4 << 20, 'x'), path);
      (void)!::write(ready[1], "r", 1);
      ::pause();  // killed here, in the middle of the write
    });
    ::_exit(0);
  }
  char byte;
  // Blocks until the child reports its write, so the kill cannot come before the temporary file
  // exists.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(NamesIn(folder.path()), std::set<std::string>{"request.xml"});
}

TEST(AtomicFile, ALinkStaysALinkAndTheFileItPointsToIsReplaced) {
  TempFolder folder;
  fs::create_directory(folder.file("store"));
  const std::string real = folder.write("store/request.xml", "old");
  const std::string link = folder.file("request.xml");
  // The link is relative, so the replacement must follow it to store/request.xml rather than
  // overwrite the link.
  fs::create_symlink("store/request.xml", link);
  ::chmod(real.c_str(), 0640);

  ReplaceFileAtomically(link, "new");

  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "new");
  struct stat info {};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "the replaced file keeps its permissions";
}

}  // namespace
