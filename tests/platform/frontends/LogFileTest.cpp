#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "TemporaryDirectory.h"
#include "launch/LogFile.h"

namespace launch = platform::launch;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened also gives an empty string, so tests that care whether a file is
// there ask fs::exists.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class CappedLog : public testing::Test {
 protected:
  // What arrives in pieces as they are written, copied with the cap; the log may hold bytes already.
  void Copy(const std::vector<std::string>& pieces, off_t cap, const std::string& before = "") {
    // Written even when there is nothing to put in it: the open below has no O_CREAT and needs the
    // file to be there.
    TemporaryDirectory::Write(path, before);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The copy blocks the test's thread until its input ends, so the pieces have to come from a
    // second thread.
    std::thread writer([&] {
      for (const std::string& piece : pieces) {
        ASSERT_EQ(write(ends[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // each its own read
      }
      // The reader sees end of file once the last write end is closed. With -1 given in place of a
      // process to watch, that is what lets the copy return.
      close(ends[1]);
    });
    const int log = open(path.c_str(), O_WRONLY | O_APPEND);
    launch::CopyIntoCappedLog(ends[0], -1, log, path.c_str(), rotated.c_str(), cap);
    writer.join();
    close(ends[0]);
  }

  // Declared ahead of the two paths because their initialisers read scratch.path, and members are
  // initialised in order of declaration.
  TemporaryDirectory scratch;
  const std::string path = scratch.path / "orrendel.log";
  const std::string rotated = scratch.path / "orrendel.log.1";
};

// 7 bytes are there already and 27 more arrive, 34 in all against a cap of 100. The unfinished
// piece is joined with the next without a break being added.
TEST_F(CappedLog, BelowTheCapEveryByteGoesToTheFileAsWritten) {
  Copy({"status 1\n", "no line break", " yet\n"}, 100, "before\n");
  EXPECT_EQ(Read(path), "before\nstatus 1\nno line break yet\n");
  EXPECT_FALSE(fs::exists(rotated));
}

TEST_F(CappedLog, ALineThatWouldPassTheCapBeginsAFreshFileAndTheOldOneIsKeptOnce) {
  // Each with its line break 31 bytes: three fit into 100. Different lines, so that none is
  // kept as a repeat.
  const std::string one(30, '1'), two(30, '2'), three(30, '3'), four(30, '4');
  Copy({one + "\n" + two + "\n" + three + "\n", four + "\n", "b\n"}, 100);
  EXPECT_EQ(Read(rotated), one + "\n" + two + "\n" + three + "\n");
  EXPECT_EQ(Read(path), four + "\nb\n");

  // A second rotation replaces the kept log: one earlier log, never more.
  Copy({std::string(60, 'c') + "\n", std::string(20, 'd') + "\n"}, 100, Read(path));
  EXPECT_EQ(Read(rotated), four + "\nb\n" + std::string(60, 'c') + "\n");
  EXPECT_EQ(Read(path), std::string(20, 'd') + "\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path), fs::directory_iterator()), 2);
}

// At the boundary itself: a line that ends exactly at the cap stays in the file it filled, and
// the next line begins a fresh one; one byte more and the line goes whole into a fresh file.
TEST_F(CappedLog, ALineEndingExactlyAtTheCapStaysAndOneByteOverBeginsAFreshFile) {
  struct Case {
    std::vector<std::string> pieces;
    std::string rotated, log;
  };
  const Case cases[] = {
      {{"aaaa\n", "bbbb\n", "c\n"}, "aaaa\nbbbb\n", "c\n"},        // 10 bytes: exactly the cap
      {{"aaaa\nbbbb\n", "c\n"}, "aaaa\nbbbb\n", "c\n"},            // the same in one read
      {{"xxxxxxxxx", "\n", "y\n"}, "xxxxxxxxx\n", "y\n"},            // its line break arriving last
      {{"aaaa\n", "bbbbb\n"}, "aaaa\n", "bbbbb\n"},                  // 11 bytes: one over
      {{"aaaa\nbbbbb\n"}, "aaaa\n", "bbbbb\n"},
  };
  for (const Case& each : cases) {
    fs::remove(rotated);
    Copy(each.pieces, 10);
    EXPECT_EQ(Read(rotated), each.rotated) << testing::PrintToString(each.pieces);
    EXPECT_EQ(Read(path), each.log) << testing::PrintToString(each.pieces);
  }
  Copy({"aaaa\nbbbb\n"}, 10);
  EXPECT_EQ(Read(path), "aaaa\nbbbb\n") << "a file filled exactly to its cap is not set aside before more comes";
}

// On a full disk nothing the file holds is set aside: the log keeps its last good lines and the
// one before it stays, however much is lost meanwhile; once there is room again, one line says
// how much was lost before the next lines.
TEST_F(CappedLog, OnAFullDiskTheLogIsNotSetAsideAndTheLostLinesAreCountedOnceThereIsRoom) {
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", scratch.path.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "skipped: a small file system of the test's own cannot be mounted here (it needs root): "
                 << std::strerror(errno);
  TemporaryDirectory::Write(rotated, "the log before\n");
  // A whole page of the file system, so that not one more byte fits.
  const std::string good = std::string(4096 - 19, 'g') + "the last good line\n";
  TemporaryDirectory::Write(path, good);
  const fs::path filler = scratch.path / "filler";
  const int fill = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
  const std::string block(4096, 'f');
  while (write(fill, block.data(), block.size()) > 0) {
  }
  close(fill);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int log = open(path.c_str(), O_WRONLY | O_APPEND);
  std::thread writer([&] { launch::CopyIntoCappedLog(ends[0], -1, log, path.c_str(), rotated.c_str(), 4096 + 200); });
  const auto taken = [&] {
    int queued = -1;
    return ioctl(ends[1], FIONREAD, &queued) == 0 && queued == 0;
  };
  const std::string line = std::string(29, 'l') + "\n";
  for (int i = 0; i < 10; ++i) ASSERT_EQ(write(ends[1], line.data(), line.size()), 30);
  EXPECT_TRUE(Eventually(taken));
  // Read once the lines before it are done with, so that the disk is full for all of them.
  ASSERT_EQ(write(ends[1], line.data(), line.size()), 30);
  EXPECT_TRUE(Eventually(taken));
  EXPECT_EQ(Read(path), good);
  EXPECT_EQ(Read(rotated), "the log before\n");

  fs::remove(filler);
  ASSERT_EQ(write(ends[1], "back\n", 5), 5);
  close(ends[1]);
  writer.join();
  close(ends[0]);
  EXPECT_EQ(Read(path),
            good +
            "Orrendel: 11 lines of diagnostics could not be written to the log: No space left on device\n"
            "back\n");
  EXPECT_EQ(Read(rotated), "the log before\n");
  umount2(scratch.path.c_str(), MNT_DETACH);
}

TEST_F(CappedLog, AnUnfinishedLineIsSplitAtTheCapAndNothingOfItIsLost) {
  // Eight bytes are in the file when four more of the same line arrive. Two of them fill it to 10,
  // the other two open the fresh file, and the last piece brings that to 5 bytes.
  Copy({std::string(8, 'x'), "yyyy", "\nz\n"}, 10);
  EXPECT_EQ(Read(rotated), std::string(8, 'x') + "yy") << "an unfinished line fills the file to its cap";
  EXPECT_EQ(Read(path), "yy\nz\n");
}

TEST_F(CappedLog, ALineLongerThanTheCapTakesWholeFilesOfIt) {
  // The 26 bytes fall into 10, 10 and 6. The second rotation replaces the first ten, so the kept
  // log holds the middle ten and the current one the rest with the line break.
  Copy({std::string(25, 'w') + "\n"}, 10);
  EXPECT_EQ(Read(rotated), std::string(10, 'w'));
  EXPECT_EQ(Read(path), std::string(5, 'w') + "\n");
}

TEST_F(CappedLog, AnExistingLogCountsTowardsTheCap) {
  // 18 old bytes and 4 new ones make 22, over the cap of 20, so the old content is moved aside
  // before the first write.
  Copy({"new\n"}, 20, std::string(17, 'o') + "\n");
  EXPECT_EQ(Read(rotated), std::string(17, 'o') + "\n");
  EXPECT_EQ(Read(path), "new\n");
}

// The writer ends when the process it copies for has ended, with what that process wrote last,
// though another process (one it started) still holds the pipe open.
TEST_F(CappedLog, TheLastBytesOfAKilledProcessAreCopiedAndTheWriterEnds) {
  TemporaryDirectory::Write(path, "");
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t process = fork();
  if (process == 0) {
    const char last[] = "the last line without a break";
    // The size leaves out the array's terminating zero, which would otherwise end up in the log.
    if (write(ends[1], last, sizeof last - 1) < 0) _exit(1);
    // SIGKILL cannot be caught, so the child gets no chance to run exit handlers; what it leaves
    // is what already sits in the pipe.
    raise(SIGKILL);
  }
  // This works even if the child is dead by now: until waitpid reaps it, its process id cannot be
  // given to another process.
  const int exited = static_cast<int>(syscall(SYS_pidfd_open, process, 0));
  if (exited < 0) GTEST_SKIP() << "skipped: this kernel has no pidfd_open";
  const int log = open(path.c_str(), O_WRONLY | O_APPEND);
  // The test still holds ends[1], so the pipe gives no end of file. The copy has to notice the end
  // of the process through its descriptor and still drain the waiting bytes.
  launch::CopyIntoCappedLog(ends[0], exited, log, path.c_str(), rotated.c_str(), launch::kLogCap);
  waitpid(process, nullptr, 0);
  EXPECT_EQ(Read(path), "the last line without a break");
  close(ends[0]);
  close(ends[1]);
  close(exited);
}

TEST(LogFile, StandardErrorGoesIntoTheFileMadeWithItsFolder) {
  TemporaryDirectory scratch;
  const fs::path file = scratch.path / "state/orrendel/orrendel.log";
  // A second descriptor for the real standard error, from which it is restored once the two lines
  // are written.
  const int saved = dup(STDERR_FILENO);
  std::string problem;
  ASSERT_TRUE(launch::StartLogFile(file, problem)) << problem;
  std::fprintf(stderr, "HIDGetStatus: status 0x%x", 0x1F);
  std::fprintf(stderr, "\nsecond\n");
  dup2(saved, STDERR_FILENO);  // the writer's input ends: it copies all and exits
  close(saved);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The writer finishes in its own time, so the file is polled for up to ten seconds; the
  // comparison after the loop reports what was there if it did not.
  while (Read(file) != "HIDGetStatus: status 0x1f\nsecond\n" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Read(file), "HIDGetStatus: status 0x1f\nsecond\n");
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(file.parent_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST(LogFile, AFileThatCannotBeOpenedSaysWhyAndLeavesStandardErrorAsItWas) {
  TemporaryDirectory scratch;
  TemporaryDirectory::Write(scratch.path / "file", "x");
  struct stat before {}, after {};
  fstat(STDERR_FILENO, &before);
  std::string problem;
  // A plain file stands where the folder should be, which fails while making the folder; the
  // directory further down fails later, at opening the log. The second message replaces the first
  // in the same string.
  EXPECT_FALSE(launch::StartLogFile(scratch.path / "file/orrendel.log", problem));
  EXPECT_EQ(problem, "cannot make the log's folder '" + (scratch.path / "file").string() + "': Not a directory");
  fs::create_directory(scratch.path / "log-is-a-folder.log");
  EXPECT_FALSE(launch::StartLogFile(scratch.path / "log-is-a-folder.log", problem));
  EXPECT_EQ(problem, "cannot open the log '" + (scratch.path / "log-is-a-folder.log").string() + "': Is a directory");
  fstat(STDERR_FILENO, &after);
  // The same inode before and after shows that neither failed call pointed standard error at
  // something else.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(Read(scratch.path / "file"), "x");
}

}  // namespace
