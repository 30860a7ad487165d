#include "core/FileLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "support/TempFolder.h"

namespace {

using State = FileLock::State;

std::vector<std::string> Names(const TempFolder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A lock is kept by its open file, so a second open in the same process
// meets it as another program would.
TEST(FileLock, OneHolderAtATimeAndTheNextOnceItGoes) {
  TempFolder folder;
  std::string path = folder.write("keres.xml", "<a/>");
  std::optional<FileLock> first = FileLock::tryLock(path);
  EXPECT_EQ(first->state(), State::Held);
  EXPECT_EQ(FileLock::tryLock(path).state(), State::InUse);
  EXPECT_EQ(FileLock::tryLock(path).state(), State::InUse);

  first.reset();
  FileLock second = FileLock::tryLock(path);
  EXPECT_EQ(second.state(), State::Held);
  EXPECT_EQ(second.path(), path);
  // The file is the host's, untouched, and nothing was made beside it.
  EXPECT_EQ(ReadFile(path), "<a/>");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"keres.xml"});
}

TEST(FileLock, NothingToHoldWhereThereIsNoRegularFile) {
  TempFolder folder;
  std::filesystem::create_directory(folder.file("mappa"));
  ASSERT_EQ(::mkfifo(folder.file("cso").c_str(), 0600), 0);
  for (const char* name : {"nincs.xml", "mappa", "cso"}) {
    SCOPED_TRACE(name);
    // A pipe does not wait for a writer.
    EXPECT_EQ(FileLock::tryLock(folder.file(name)).state(), State::NotHeld);
  }
  EXPECT_EQ(FileLock().state(), State::NotHeld);
}

// Renaming a file over the locked one puts an unlocked inode at the path;
// the holder keeps the path by locking the new file before the rename.
TEST(FileLock, TheLockGoesOverToTheFileRenamedOverTheLockedOne) {
  TempFolder folder;
  std::string path = folder.write("keres.xml", "<a/>");

  for (bool carried : {false, true}) {
    SCOPED_TRACE(carried ? "locked before the rename" : "not locked");
    std::optional<FileLock> holder = FileLock::tryLock(path);
    ASSERT_TRUE(holder->held());
    std::string replacement = folder.write("keres.xml.uj", "<a>aláírva</a>");
    int fd = ::open(replacement.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (carried) holder->holdAlso(fd);
    ::close(fd);
    ASSERT_EQ(std::rename(replacement.c_str(), path.c_str()), 0);

    EXPECT_EQ(FileLock::tryLock(path).state(), carried ? State::InUse : State::Held);
    holder.reset();
    EXPECT_EQ(FileLock::tryLock(path).state(), State::Held);
  }
  EXPECT_EQ(Names(folder), std::vector<std::string>{"keres.xml"});
}

TEST(FileLock, NothingIsCarriedOverWithoutALock) {
  TempFolder folder;
  std::string path = folder.write("keres.xml", "<a/>");
  FileLock held = FileLock::tryLock(path);
  FileLock refused = FileLock::tryLock(path);
  ASSERT_TRUE(refused.inUse());
  std::string other = folder.write("masik.xml", "<b/>");
  int fd = ::open(other.c_str(), O_RDONLY | O_CLOEXEC);
  refused.holdAlso(fd);
  ::close(fd);
  EXPECT_TRUE(FileLock::tryLock(other).held());
}

}  // namespace
