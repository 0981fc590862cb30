// The log's writer keeps a run of identical lines as one line and its count.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Eventually.h"
#include "TemporaryDirectory.h"
#include "launch/LogFile.h"
#include "launch/RepeatedLines.h"

namespace launch = platform::launch;
namespace fs = std::filesystem;

namespace {

// Ends with its own line break, so Repeated(kPoll, n) is n whole lines and a count line can follow
// it directly in the expected texts.
const std::string kPoll = "USB Buffer Info: 05-40-3f-0e-04-0f-00-00-0a-47-0f-00\n";

// A file that is missing or cannot be opened reads as the empty string, so a test may poll a log
// before its writer has made it.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string Repeated(const std::string& line, int times) {
  std::string lines;
  for (int i = 0; i < times; ++i) lines += line;
  return lines;
}

// What the collapsing writes of the pieces, in the order it writes it.
std::string Collapsed(const std::vector<std::string>& pieces) {
  // The sink captures nothing and gets this string back through its void pointer, so the string
  // has to outlive the collapsing that writes into it.
  std::string kept;
  launch::RepeatedLines lines(
      [](void* into, const char* data, size_t length) {
        static_cast<std::string*>(into)->append(data, length);
        return true;
      },
      &kept);
  for (const std::string& piece : pieces) lines.Take(piece.data(), piece.size());
  // A run still open at the end has no different line to close it: two kPoll lines and nothing
  // more get their "repeated 1 times" from this call.
  lines.Finish();
  return kept;
}

// The pieces are the reads in the order they arrive, kept is the whole expected output. The name
// becomes the last part of the test's name, so it must be unique and made of letters and digits.
struct Case {
  const char* name;
  std::vector<std::string> pieces;
  std::string kept;
};

// GoogleTest finds this by argument-dependent lookup and shows a case by its name instead of its
// pieces, some of which are very long.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Collapsing : public testing::TestWithParam<Case> {};

// However the bytes are cut into reads (as written, all at once, one byte at a time), the
// same is kept.
TEST_P(Collapsing, KeepsEachDifferentLineAsItCameAndARunAsOneLineAndItsCount) {
  const Case& c = GetParam();
  EXPECT_EQ(Collapsed(c.pieces), c.kept) << "in the pieces as written";
  std::string whole;
  for (const std::string& piece : c.pieces) whole += piece;
  EXPECT_EQ(Collapsed({whole}), c.kept) << "in one piece";
  std::vector<std::string> bytes;
  // One string for each byte: the arguments are a count and a character.
  for (char byte : whole) bytes.emplace_back(1, byte);
  EXPECT_EQ(Collapsed(bytes), c.kept) << "a byte at a time";
}

// With its line break this line is exactly kLongestCompared bytes and is still collapsed; kTooLong
// is one byte more and is written each time it comes.
const std::string kLongest(launch::RepeatedLines::kLongestCompared - 1, 'l');
const std::string kTooLong(launch::RepeatedLines::kLongestCompared, 't');

// The count leaves out the line already written: three kPoll lines give one line and "repeated 2
// times". After "abc" the piece "ab" could still become a repeat; once "d" arrives the line is
// kept whole as "abd", and the next "abd" is counted against that one.
INSTANTIATE_TEST_SUITE_P(
    Lines, Collapsing,
    testing::Values(
        Case{"RunEndedByADifferentLine", {kPoll, kPoll, kPoll, "b\n"}, kPoll + "previous line repeated 2 times\nb\n"},
        Case{"RunAtTheEnd", {kPoll, kPoll}, kPoll + "previous line repeated 1 times\n"},
        Case{"NoRun", {"a\n", "b\n", "a\n", "b\n"}, "a\nb\na\nb\n"},
        Case{"RunsOneAfterAnother",
             {"a\n", "a\n", "b\n", "b\n", "b\n", "a\n"},
             "a\nprevious line repeated 1 times\nb\nprevious line repeated 2 times\na\n"},
        Case{"ALineComingInPieces",
             {"USB Buf", "fer 1\nUSB", " Buffer 1\n", "USB Buffer 2\n"},
             "USB Buffer 1\nprevious line repeated 1 times\nUSB Buffer 2\n"},
        Case{"ALineThatBeginsAsThePreviousOne", {"abc\n", "ab", "d\n", "abd\n"},
             "abc\nabd\nprevious line repeated 1 times\n"},
        Case{"ALineThatIsThePreviousOneAndMore", {"ab\n", "abc\n"}, "ab\nabc\n"},
        Case{"ALineThatIsLessThanThePreviousOne", {"abc\n", "ab\n"}, "abc\nab\n"},
        Case{"AnUnfinishedLineAtTheEndAfterTheCount", {"abc\n", "abc\n", "ab"},
             "abc\nprevious line repeated 1 times\nab"},
        Case{"LinesWithoutABreakRunOn", {"e: 5", "e: 5\n", "e: 5", "e: 5\n"},
             "e: 5e: 5\nprevious line repeated 1 times\n"},
        Case{"EmptyLines", {"\n", "\n", "\n"}, "\nprevious line repeated 2 times\n"},
        Case{"ACountOfSeveralDigits", {Repeated("p\n", 1001), "q\n"}, "p\nprevious line repeated 1000 times\nq\n"},
        Case{"TheLongestComparedLine", {kLongest + "\n", kLongest + "\n"},
             kLongest + "\nprevious line repeated 1 times\n"},
        Case{"ALongerLineIsKeptEachTime", {kTooLong + "\n", kTooLong + "\n", "a\n", "a\n"},
             kTooLong + "\n" + kTooLong + "\na\nprevious line repeated 1 times\n"}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

class IntoTheLog : public testing::Test {
 protected:
  // Declared before the two paths because members are initialised in order and both paths are
  // built from its folder.
  TemporaryDirectory scratch;
  const std::string path = scratch.path / "orrendel.log";
  const std::string rotated = scratch.path / "orrendel.log.1";
};

// The writer's own loop: what arrives until the input ends.
TEST_F(IntoTheLog, TheCountIsWrittenAtADifferentLineAndAtTheEndOfTheInput) {
  TemporaryDirectory::Write(path, "before\n");
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string written = Repeated(kPoll, 3) + "HIDGetReport - Could not getReport. Error: 5.\n" + Repeated(kPoll, 4);
  // All 438 bytes go in before anything reads them. They fit a pipe's buffer, so the write does
  // not block the only thread there is.
  ASSERT_EQ(write(ends[1], written.data(), written.size()), static_cast<ssize_t>(written.size()));
  // With no write end left open the copying sees the end of the input and returns; otherwise it
  // would wait for more.
  close(ends[1]);
  const int log = open(path.c_str(), O_WRONLY | O_APPEND);
  launch::CopyIntoCappedLog(ends[0], -1, log, path.c_str(), rotated.c_str(), launch::kLogCap);
  close(ends[0]);
  EXPECT_EQ(Read(path), "before\n" + kPoll + "previous line repeated 2 times\n" +
                            "HIDGetReport - Could not getReport. Error: 5.\n" + kPoll +
                            "previous line repeated 3 times\n");
}

// Orrendel killed in a run of identical lines: the writer, which outlives it, ends the run
// with its count.
TEST_F(IntoTheLog, TheCountIsWrittenWhenTheProgramIsKilledInARun) {
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    std::string problem;
    // _exit keeps the forked copy from running the test's destructors and the test runner's exit
    // work. It also leaves WIFSIGNALED false in the parent, which tells a failed start from the
    // kill.
    if (!launch::StartLogFile(path, problem)) _exit(1);
    // stderr is unbuffered, so all five lines have left the process before the signal, after which
    // no cleanup can run in it.
    for (int i = 0; i < 5; ++i) std::fputs(kPoll.c_str(), stderr);
    raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  ASSERT_TRUE(WIFSIGNALED(status)) << "it could not start its log";
  const std::string expected = kPoll + "previous line repeated 4 times\n";
  // waitpid covers the killed program, not the writer that outlives it, so the file is polled
  // until the line and its count are there.
  EXPECT_TRUE(Eventually([&] { return Read(path) == expected; })) << Read(path);
}

}  // namespace

// A line the log could not keep (a full disk) is no previous line: the same line after it is
// written again, never counted as a repeat of what nobody can read.
TEST(Lines, ALineTheLogLostIsNotRepeatedButWrittenAgain) {
  struct Log {
    std::string kept;
    int refusals = 1;  // the first line is lost
  } log;
  launch::RepeatedLines lines(
      [](void* into, const char* data, size_t length) {
        auto& log = *static_cast<Log*>(into);
        if (log.refusals > 0) {
          --log.refusals;
          return false;
        }
        log.kept.append(data, length);
        return true;
      },
      &log);
  const std::string line = "USB Buffer Info\n";
  // The first copy is refused, the second is written and the third is counted. Had the lost line
  // stayed the previous one, the log would hold a count of 2 and no line.
  for (int i = 0; i < 3; ++i) lines.Take(line.data(), line.size());
  lines.Finish();
  EXPECT_EQ(log.kept, line + "previous line repeated 1 times\n");
}
