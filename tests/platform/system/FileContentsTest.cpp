/*
 * Checks reading and writing of whole files on real files in a temporary directory of each test's
 * own. Reading accepts a regular file within a byte limit and answers nullopt for the other cases
 * tried; writing replaces a regular file but refuses a symbolic link.
 */
#include "system/FileContents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "TemporaryDirectory.h"

namespace fs = std::filesystem;
namespace files = platform::files;

namespace {

// Reads with a plain stream, so that the writer is not judged by the reader under test; a file
// that cannot be opened gives an empty string.
std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileContents, OnlyARegularFileUpToTheLimitIsRead) {
  TemporaryDirectory directory;
  const fs::path small = directory.path / "small", fifo = directory.path / "fifo", folder = directory.path / "folder";
  TemporaryDirectory::Write(small, "twelve bytes");
  // Opening a FIFO that has no writer normally blocks a reader, so a reader that waited would hang
  // the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directory(folder);
  struct stat status {};
  // The limit is inclusive: 12 bytes pass at 12 and fail at 11.
  EXPECT_EQ(files::ReadFileContents(small, 12, &status), "twelve bytes");
  EXPECT_EQ(status.st_size, 12);
  EXPECT_EQ(files::ReadFileContents(small, 11), std::nullopt) << "one byte over the limit";
  EXPECT_EQ(files::ReadFileContents(fifo, 100), std::nullopt) << "not waited for";
  EXPECT_EQ(files::ReadFileContents(folder, 100), std::nullopt);
  EXPECT_EQ(files::ReadFileContents(directory.path / "missing", 100), std::nullopt);
  // This file opens, but reading at offset 0 fails because nothing is mapped at that address.
  EXPECT_EQ(files::ReadFileContents("/proc/self/mem", 100), std::nullopt) << "a read error";
}

TEST(FileContents, ANewFileReplacesARegularFileAndNeverWritesThroughALink) {
  TemporaryDirectory directory;
  const fs::path target = directory.path / "target", link = directory.path / "link", file = directory.path / "file";
  TemporaryDirectory::Write(target, "someone else's");
  fs::create_symlink(target, link);
  EXPECT_TRUE(files::WriteNewFile(file, "new", 3)) << "where there was none";
  EXPECT_EQ(Contents(file), "new");
  EXPECT_TRUE(files::WriteNewFile(file, "newer", 5)) << "over a regular file";
  EXPECT_EQ(Contents(file), "newer");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // Both the link and its target are checked afterwards, since either replacing the link or
  // following it would be wrong.
  EXPECT_FALSE(files::WriteNewFile(link, "through", 7));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Contents(target), "someone else's");
  // The three entries are target, link and file.
  EXPECT_EQ(std::distance(fs::directory_iterator(directory.path), {}), 3) << "no temporary file is left";
}

}  // namespace
