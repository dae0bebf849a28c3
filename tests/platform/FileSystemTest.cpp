/*
 * Checks the POSIX side of the file helpers against what std::filesystem and stat report for real
 * files. Each test gets a fresh temporary folder holding a four-byte file.txt and an empty folder.
 * Every wide name is built through TempDir::Wide, so the helpers get the same UTF-16 paths the
 * engine passes. The table tests label each row with SCOPED_TRACE, so a failure names its case.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace kdt::platform {
namespace {

namespace fs = std::filesystem;
using namespace FileAttr;

class FileSystemTest : public ::testing::Test {
 protected:
  FileSystemTest() {
    std::ofstream(dir_.Path() / "file.txt") << "text";
    fs::create_directory(dir_.Path() / "folder");
  }

  test::TempDir dir_;
};

TEST_F(FileSystemTest, TellsFilesFromFolders) {
  struct Row {
    const char* Name;
    std::u16string Path;
    bool IsFile;
    bool IsFolder;
  };
  const Row rows[] = {
      {"a plain file is a file", dir_.Wide("file.txt"), true, false},
      {"a folder is a folder and no file", dir_.Wide("folder"), false, true},
      {"a missing name is neither", dir_.Wide("missing"), false, false},
      {"a NUL does not cut the name short to an existing file",
       dir_.Wide("file.txt") + u'\0' + u"x", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(FileExists(row.Path), row.IsFile);
    EXPECT_EQ(DirectoryExists(row.Path), row.IsFolder);
  }
}

TEST_F(FileSystemTest, ForceDirectoriesCreatesEveryMissingParent) {
  const std::u16string nested = dir_.Wide("a/b/c");
  EXPECT_TRUE(ForceDirectories(nested));
  EXPECT_TRUE(fs::is_directory(dir_.Path() / "a/b/c"));
  EXPECT_TRUE(ForceDirectories(nested)) << "a folder that exists already is a success";
  EXPECT_FALSE(ForceDirectories(dir_.Wide("file.txt/sub"))) << "a file stands in the way";
  // An empty name names no folder to create, and the call fails instead of counting it as already
  // there.
  EXPECT_FALSE(ForceDirectories(u""));
}

TEST_F(FileSystemTest, DeleteFileRemovesFilesOnly) {
  EXPECT_TRUE(DeleteFile(dir_.Wide("file.txt")));
  EXPECT_FALSE(fs::exists(dir_.Path() / "file.txt"));
  EXPECT_FALSE(DeleteFile(dir_.Wide("file.txt")));
  EXPECT_FALSE(DeleteFile(dir_.Wide("folder")));
  EXPECT_TRUE(fs::is_directory(dir_.Path() / "folder"));
}

TEST_F(FileSystemTest, ReadOnlyMapsToTheWriteBits) {
  const std::u16string file = dir_.Wide("file.txt");
  const fs::path path = dir_.Path() / "file.txt";
  constexpr fs::perms kWrite =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  // This sets mode 0620. The owner can write, so the file must not read as read-only even though
  // others cannot write.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
  EXPECT_EQ(FileGetAttr(file), 0u);

  EXPECT_TRUE(FileSetAttr(file, faReadOnly | faArchive | faHidden));
  EXPECT_EQ(FileGetAttr(file), faReadOnly) << "attributes without a POSIX counterpart read clear";
  EXPECT_EQ(fs::status(path).permissions() & kWrite, fs::perms::none);

  // Clearing read-only gives write back to the owner only. The group write bit set at the start
  // stays off, so the mode ends as owner read plus owner write.
  EXPECT_TRUE(FileSetAttr(file, faArchive));
  EXPECT_EQ(FileGetAttr(file), 0u);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  const std::u16string folder = dir_.Wide("folder");
  EXPECT_EQ(FileGetAttr(folder), faDirectory);
  // Read-only asked for on a folder reads back without faReadOnly, leaving only faDirectory.
  EXPECT_TRUE(FileSetAttr(folder, faReadOnly | faDirectory));
  EXPECT_EQ(FileGetAttr(folder), faDirectory) << "a folder keeps taking new files";

  EXPECT_EQ(FileGetAttr(dir_.Wide("missing")), std::nullopt);
  EXPECT_FALSE(FileSetAttr(dir_.Wide("missing"), 0));
}

TEST_F(FileSystemTest, LastWriteTimeIsALocalDosStamp) {
  const std::u16string file = dir_.Wide("file.txt");
  const std::string native = (dir_.Path() / "file.txt").string();
  // Sets the access time to 1,000,000,000 seconds after the epoch and leaves the modification time
  // alone (UTIME_OMIT), so the later check can tell whether FileSetDate touched the access time.
  const timespec access[2] = {{1'000'000'000, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(utimensat(AT_FDCWD, native.c_str(), access, 0), 0);

  const DosDateTime stamp = PackDosDateTime({2021, 6, 15, 13, 45, 30});
  EXPECT_TRUE(FileSetDate(file, stamp));
  EXPECT_EQ(FileGetDate(file), stamp);
  std::tm local{};
  local.tm_year = 2021 - 1900;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 30;
  // -1 lets mktime decide whether daylight saving applies, so the expected value is the same local
  // moment that FileSetDate has to pick.
  local.tm_isdst = -1;
  struct stat info {};
  ASSERT_EQ(stat(native.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, std::mktime(&local));
  EXPECT_EQ(info.st_atime, 1'000'000'000) << "the access time is kept";

  // In the DOS date word, bits 5 to 8 hold the month, here 13, which no calendar has; the time
  // word is zero.
  const DosDateTime thirteenthMonth{static_cast<std::uint16_t>(41 << 9 | 13 << 5 | 1), 0};
  EXPECT_FALSE(FileSetDate(file, thirteenthMonth));
  EXPECT_EQ(FileGetDate(file), stamp) << "a stamp naming no real moment leaves the file alone";
  EXPECT_FALSE(FileSetDate(dir_.Wide("missing"), stamp));
  EXPECT_EQ(FileGetDate(dir_.Wide("missing")), std::nullopt);
}

TEST_F(FileSystemTest, ExpandFileNameFoldsNamesWithoutResolvingLinks) {
  struct Row {
    const char* Name;
    std::u16string Input;
    std::u16string Expected;
  };
  const std::u16string cwd = FromNativePath(fs::current_path().string());
  const std::u16string temp = dir_.Wide();
  // This makes a link to the root folder. Resolving it would turn link/../x into /x, while lexical
  // folding drops link and its dot-dot and stays inside the temporary folder.
  fs::create_directory_symlink("/", dir_.Path() / "link");
  const Row rows[] = {
      {"a relative name joins the current folder", u"x/./y", cwd + u"/x/y"},
      {"dots fold lexically", u"/a/./b/../c", u"/a/c"},
      {"a final dot-dot leaves no separator behind", u"/a/b/..", u"/a"},
      {"a trailing separator stays", u"/a/b/", u"/a/b/"},
      {"nothing climbs above the root", u"/../..", u"/"},
      {"a link stays a name", temp + u"/link/../x", temp + u"/x"},
      {"an empty name stays empty", u"", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(ExpandFileName(row.Input), row.Expected);
  }
  EXPECT_EQ(GetCurrentDir(), cwd);
}

TEST_F(FileSystemTest, DriveQuestionsAskTheNearestExistingFolder) {
  EXPECT_GT(DiskFree(dir_.Wide()).value_or(0), 0);
  // not/yet/made does not exist, yet a positive value must still come back, taken from an existing
  // folder above it.
  EXPECT_GT(DiskFree(dir_.Wide("not/yet/made")).value_or(0), 0);
  // A trailing NUL makes the name unusable. The helper then gives no value instead of asking about
  // the folder before the NUL.
  EXPECT_EQ(DiskFree(dir_.Wide() + u'\0'), std::nullopt);
  EXPECT_FALSE(IsRemovableDrive(dir_.Wide()));
  EXPECT_FALSE(IsRemovableDrive(dir_.Wide("not/yet/made")));
}

}  // namespace
}  // namespace kdt::platform
