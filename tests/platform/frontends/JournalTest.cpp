// Standard error told apart as the journal by JOURNAL_STREAM, as systemd sets it for a service.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "launch/Journal.h"

namespace {

// Standard error is one end of a pipe of the test's own while the test runs.
class StandardErrorAPipe : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(ends), 0);
    saved = dup(STDERR_FILENO);
    dup2(ends[1], STDERR_FILENO);
    struct stat status {};
    ASSERT_EQ(fstat(STDERR_FILENO, &status), 0);
    device = status.st_dev;
    inode = status.st_ino;
  }
  void TearDown() override {
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(ends[0]);
    close(ends[1]);
    unsetenv("JOURNAL_STREAM");
  }
  bool IsTheJournalWith(const std::string& stream) {
    setenv("JOURNAL_STREAM", stream.c_str(), 1);
    return platform::launch::StandardErrorIsTheJournal();
  }

  int ends[2] = {-1, -1};
  int saved = -1;
  dev_t device = 0;
  ino_t inode = 0;
};

TEST_F(StandardErrorAPipe, IsTheJournalWhenJournalStreamNamesItsDeviceAndInode) {
  EXPECT_TRUE(IsTheJournalWith(std::to_string(device) + ":" + std::to_string(inode)));
}

TEST_F(StandardErrorAPipe, IsNotTheJournalWhenJournalStreamNamesAnotherOrNothingUsable) {
  const std::string named = std::to_string(device) + ":" + std::to_string(inode);
  for (const std::string& stream :
       {std::to_string(device) + ":" + std::to_string(inode + 1), std::to_string(device + 1) + ":" + std::to_string(inode),
        std::string(""), std::string(":"), named + "x", named + ":1", "-" + named, std::to_string(inode)})
    EXPECT_FALSE(IsTheJournalWith(stream)) << stream;
  unsetenv("JOURNAL_STREAM");
  EXPECT_FALSE(platform::launch::StandardErrorIsTheJournal()) << "unset";
  // Standard error redirected since the service started (2>file in its command).
  setenv("JOURNAL_STREAM", named.c_str(), 1);
  int other[2];
  ASSERT_EQ(pipe(other), 0);
  dup2(other[1], STDERR_FILENO);
  EXPECT_FALSE(platform::launch::StandardErrorIsTheJournal()) << "another file now";
  close(other[0]);
  close(other[1]);
}

}  // namespace
