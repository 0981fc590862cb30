/*
 * Checks how the hot keys are kept in HOTKEY.CFG in the working directory: the byte layout of its
 * four records, which files are used, what becomes of one that is not, and that a failed save
 * leaves the old file whole. The tests plant a file or a condition, call GetHotKeyConfiguration or
 * SetHotKeyConfiguration, and compare the bytes, the folder's listing and the lines on standard
 * error. The user id and the file-size limit belong to the whole process, so a test that changes
 * them puts them back before it compares results.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "WorkingDirectory.h"
#include "app/HotKeys.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

// The 160 bytes of four records: little-endian key code, then the 36 name bytes.
Bytes Records(const _HOT_KEY (&keys)[4]) {
  Bytes bytes;
  for (const _HOT_KEY& key : keys) {
    const auto code = static_cast<uint32_t>(key.keyCode);
    // Shifting gives the same bytes on a machine of either byte order: 0x12345678 becomes 78 56 34
    // 12, and -2 becomes FE FF FF FF.
    for (int b = 0; b < 4; ++b) bytes += static_cast<char>(code >> (8 * b) & 0xFF);
    // The whole field goes in, with the NUL and whatever follows it, so a comparison also covers
    // the bytes a string comparison would miss.
    bytes.append(key.name, sizeof key.name);
  }
  return bytes;
}

// A file that cannot be opened reads as empty, so a missing file shows up as a failed comparison.
Bytes ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& file, const Bytes& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// Four records with names that fill their fields, codes that show the byte order.
Bytes SampleFile() {
  _HOT_KEY keys[4] = {{0x60, "F5"}, {0x12345678, "Home"}, {117, "Suppress"}, {-2, "x"}};
  // Fills the 34 bytes after "x" and its NUL, so that code which stops at the NUL or clears the
  // rest is caught by a byte comparison.
  std::memset(keys[3].name + 2, 'z', sizeof keys[3].name - 2);  // bytes after the NUL
  return Records(keys);
}

// The files of the directory, by name.
std::vector<std::string> FilesIn(const fs::path& directory) {
  std::vector<std::string> names;
  // The order is whatever the file system gives; a test that expects several names has to sort
  // them.
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
  return names;
}

// Standard error through a pipe while it lives: unlike a file, a pipe is not held to a
// file-size limit the test sets.
class StderrPipe {
 public:
  StderrPipe() {
    // Without a pipe, saved stays -1, standard error is left alone and Stop returns an empty text.
    if (pipe(ends) != 0) return;
    // Text buffered earlier belongs to the real standard error and must leave before descriptor 2
    // changes.
    fflush(stderr);
    saved = dup(2);
    dup2(ends[1], 2);
    // Descriptor 2 is now the only write end in this process; with this one left open, the read in
    // Stop would never meet the end of the pipe.
    close(ends[1]);
  }
  ~StderrPipe() { Stop(); }
  StderrPipe(const StderrPipe&) = delete;
  StderrPipe& operator=(const StderrPipe&) = delete;

  // What was written, once standard error is given back.
  std::string Stop() {
    // A second call, such as the destructor's after the test's own, returns the text already
    // gathered.
    if (saved < 0) return text;
    fflush(stderr);
    // Putting descriptor 2 back also closes the last write end, which lets the loop below end.
    // Nothing reads the pipe before this point, so what is written meanwhile has to fit in the
    // pipe's buffer or the writer blocks.
    dup2(saved, 2);
    close(saved);
    saved = -1;
    char buffer[4096];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    close(ends[0]);
    return text;
  }

 private:
  int ends[2] = {-1, -1};
  int saved = -1;
  std::string text;
};

// Runs the call with the rights of "nobody" when the test runs as root, whom no permission
// stops; as another user, with that user's own.
template <class Call>
auto AsOrdinaryUser(Call call) {
  if (geteuid() != 0) return call();
  // Only the effective user id changes; the real one stays root's, which is what allows the way
  // back below.
  EXPECT_EQ(seteuid(65534), 0);
  auto result = call();
  EXPECT_EQ(seteuid(0), 0);
  return result;
}

class HotKeyFile : public testing::Test {
 protected:
  // Messages are compared with this path as text, so cwd.path has to be spelled as the program
  // spells its working directory.
  fs::path File() const { return cwd.path / "HOTKEY.CFG"; }

  TemporaryWorkingDirectory cwd;
  _HOT_KEY keys[4] = {};
};

}  // namespace

TEST_F(HotKeyFile, AMissingFileGivesTheDefaultsAndIsWrittenWithThem) {
  ASSERT_FALSE(cwd.path.empty());
  // False says that the records did not come from a file; it is no failure, as the defaults are in
  // keys and on the disk afterwards.
  EXPECT_FALSE(GetHotKeyConfiguration(keys));
  const _HOT_KEY defaults[4] = {{18, "1"}, {19, "2"}, {20, "3"}, {21, "4"}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(keys[i].keyCode, defaults[i].keyCode);
    EXPECT_STREQ(keys[i].name, defaults[i].name);
  }
  // The bytes after each name's NUL agree because keys starts zeroed: the defaults do not clear
  // them, as the test of file sizes shows.
  EXPECT_EQ(ReadFile(File()), Records(defaults));
  EXPECT_EQ(FilesIn(cwd.path), std::vector<std::string>{"HOTKEY.CFG"}) << "nothing else is left beside it";
}

TEST_F(HotKeyFile, AShortFileIsKeptAsBadOverAnEarlierOneBeforeTheDefaultsReplaceIt) {
  // 100 bytes are two whole records and half of the third; the whole ones are not used either,
  // since record 0 is expected to hold its default.
  const Bytes cut = SampleFile().substr(0, 100);
  WriteFile(File(), cut);
  WriteFile(cwd.path / "HOTKEY.CFG.bad", "an earlier one");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(GetHotKeyConfiguration(keys));
  // The line names SetHotKeyConfiguration though the test calls only the read: the defaults are
  // written by an ordinary save, and that save keeps the bad file.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "SetHotKeyConfiguration: " + File().string() + " could not be used (100 bytes of 160); it is kept as " +
                File().string() + ".bad\n");
  EXPECT_EQ(ReadFile(cwd.path / "HOTKEY.CFG.bad"), cut);
  EXPECT_EQ(ReadFile(File()).size(), 160u);
  EXPECT_EQ(keys[0].keyCode, 18);
  EXPECT_TRUE(GetHotKeyConfiguration(keys)) << "the defaults written are read at the next start";
}

TEST_F(HotKeyFile, AFileThatWasUsedIsReplacedWithoutACopy) {
  WriteFile(File(), SampleFile());
  testing::internal::CaptureStderr();
  // A save with no read before it is the ordinary case: no copy is kept and nothing is said.
  EXPECT_TRUE(SetHotKeyConfiguration(keys));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(FilesIn(cwd.path), std::vector<std::string>{"HOTKEY.CFG"});
}

// A save that fails leaves the file as it was and says why in one line.
struct FailedSave {
  // Becomes part of the test's name, where GoogleTest takes only letters, digits and underscores.
  const char* name;
  // Sets up the fault, saves, and undoes the fault before it returns, because the test then reads
  // the folder.
  std::function<bool(const fs::path& folder, _HOT_KEY* keys)> save;
  // The system's text for the error, expected in the message's parentheses.
  const char* cause;
};

// GoogleTest finds this by the argument's type and prints the case's name in place of the struct's
// raw bytes.
void PrintTo(const FailedSave& save, std::ostream* out) { *out << save.name; }

class FailedHotKeySave : public HotKeyFile, public testing::WithParamInterface<FailedSave> {};

TEST_P(FailedHotKeySave, IsToldAndLeavesTheFileAsItWas) {
  const Bytes old = SampleFile();
  WriteFile(File(), old);
  StderrPipe error;
  const bool written = GetParam().save(cwd.path, keys);
  EXPECT_EQ(error.Stop(), "SetHotKeyConfiguration: cannot write " + File().string() + " (" + GetParam().cause +
                              "); the hot keys are not saved\n");
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFile(File()), old);
  // Neither an unfinished new file nor a ".bad" copy may remain.
  EXPECT_EQ(FilesIn(cwd.path), std::vector<std::string>{"HOTKEY.CFG"});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedHotKeySave,
    testing::Values(FailedSave{"BeyondTheFileSizeLimit",
                               [](const fs::path&, _HOT_KEY* keys) {
                                 rlimit saved{};
                                 getrlimit(RLIMIT_FSIZE, &saved);
                                 rlimit limit = saved;
                                 // Only the soft limit is lowered, since an ordinary user could
                                 // not raise the hard one again. The 160 bytes of a save do not
                                 // fit in 100, and SIGXFSZ keeps its action here, so the save
                                 // itself has to withstand the signal.
                                 limit.rlim_cur = 100;
                                 EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
                                 const bool written = SetHotKeyConfiguration(keys);
                                 setrlimit(RLIMIT_FSIZE, &saved);
                                 return written;
                               },
                               "File too large"},
                    FailedSave{"InAFolderThatCannotBeWritten",
                               [](const fs::path& folder, _HOT_KEY* keys) {
                                 // Without write permission on the folder no new file can be made
                                 // in it, even though the old file itself could be written.
                                 fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
                                 const bool written = AsOrdinaryUser([&] { return SetHotKeyConfiguration(keys); });
                                 // Given back so that the test can list the folder and its files
                                 // can be removed afterwards.
                                 fs::permissions(folder, fs::perms::owner_all);
                                 return written;
                               },
                               "Permission denied"}),
    [](const testing::TestParamInfo<FailedSave>& info) { return std::string(info.param.name); });

struct FileSize {
  size_t size;
  bool read;  // the four records came from the file
};

class HotKeyFileSizes : public HotKeyFile, public testing::WithParamInterface<FileSize> {};

TEST_P(HotKeyFileSizes, OnlyAFileOfAtLeast160BytesIsUsedAndLeftAlone) {
  const FileSize& c = GetParam();
  Bytes file = SampleFile();
  // Cuts the sample or lengthens it: at 200 bytes, 40 bytes of 0x5A follow the four records.
  file.resize(c.size, '\x5A');
  WriteFile(File(), file);
  // A fill that is neither zero nor a default shows which bytes the read touched.
  std::memset(keys, 0x33, sizeof keys);

  EXPECT_EQ(GetHotKeyConfiguration(keys), c.read);

  // What was read lies over what the records held; a short file then gets the defaults'
  // codes and names, the name bytes after their NUL staying as they were.
  Bytes records = Bytes(160, '\x33');
  // With 100 bytes, the first 100 come from the file and the other 60 stay 0x33.
  records.replace(0, std::min<size_t>(c.size, 160), file, 0, std::min<size_t>(c.size, 160));
  if (!c.read) {
    for (int i = 0; i < 4; ++i) {
      // For i = 2 the record starts at byte 80: code 20 in bytes 80 to 83, "3" at 84, the NUL at
      // 85, and bytes 86 to 119 stay as they were.
      const char code[4] = {static_cast<char>(18 + i), 0, 0, 0};
      records.replace(40 * i, 4, code, 4);
      records[40 * i + 4] = static_cast<char>('1' + i);
      records[40 * i + 5] = '\0';
    }
  }
  // Compares the records as they lie in memory, which equals the file's layout when the record has
  // no padding and the machine is little-endian.
  EXPECT_EQ(Bytes(reinterpret_cast<const char*>(keys), sizeof keys), records);
  // The 200-byte file keeps its 40 extra bytes, as a file that was used is not written again.
  EXPECT_EQ(ReadFile(File()), c.read ? file : records) << "a file that was used stays as it is";
}

INSTANTIATE_TEST_SUITE_P(Sizes, HotKeyFileSizes,
                         testing::Values(FileSize{0, false}, FileSize{100, false}, FileSize{159, false},
                                         FileSize{160, true}, FileSize{200, true}),
                         [](const testing::TestParamInfo<FileSize>& info) {
                           return std::to_string(info.param.size) + "_bytes";
                         });

TEST_F(HotKeyFile, TheKeyCodeIsLittleEndianAndTheNameIsTakenByteForByte) {
  Bytes file = SampleFile();
  // A record takes 40 bytes and its name starts 4 bytes in, so this is the whole name of record 1.
  // Such a name must not be handled as a C string, which is why the checks below give its length.
  file.replace(40 + 4, 36, Bytes(36, 'N'));                  // no NUL in the name
  // The length is passed because the last of the four bytes is itself a NUL, at which a plain
  // literal would end.
  file.replace(80 + 4, 4, "\xC3\xA9\xFF\x00", 4);           // non-ASCII bytes
  WriteFile(File(), file);
  ASSERT_TRUE(GetHotKeyConfiguration(keys));
  EXPECT_EQ(keys[0].keyCode, 0x60);
  EXPECT_EQ(keys[1].keyCode, 0x12345678);
  EXPECT_EQ(keys[3].keyCode, -2);
  EXPECT_EQ(Bytes(keys[1].name, 36), Bytes(36, 'N'));
  EXPECT_EQ(Bytes(keys[2].name, 4), Bytes("\xC3\xA9\xFF\x00", 4));
  EXPECT_TRUE(SetHotKeyConfiguration(keys));
  EXPECT_EQ(ReadFile(File()), file) << "written back byte for byte";
}

TEST_F(HotKeyFile, AWriteReplacesTheWholeFile) {
  // Longer than the 160 bytes to come: writing over it without cutting it would leave 140 old
  // bytes at the end.
  WriteFile(File(), Bytes(300, 'o'));
  const _HOT_KEY written[4] = {{96, "F5"}, {97, "F6"}, {91, "8 (Numeric Pad)"}, {0, "a"}};
  std::memcpy(keys, written, sizeof keys);
  EXPECT_TRUE(SetHotKeyConfiguration(keys));
  EXPECT_EQ(ReadFile(File()), Records(written));
  // All the permission bits are compared, so the new file must have exactly 0644.
  EXPECT_EQ(fs::status(File()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(FilesIn(cwd.path), std::vector<std::string>{"HOTKEY.CFG"});
}

TEST_F(HotKeyFile, AWriteThatFailsHalfWayLeavesTheOldFileWhole) {
  const Bytes old = SampleFile();
  WriteFile(File(), old);
  // A file-size limit of 100 bytes: the write stops there, as on a full disk.
  struct sigaction ignore {}, previous {};
  // With the signal ignored, the write past the limit returns an error instead of ending the
  // process; here only the file's fate is examined.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit limit{}, saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  limit = saved;
  limit.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

  const bool written = SetHotKeyConfiguration(keys);

  // Lifted before the first check, so that the limit cannot cut anything the test run itself
  // writes to a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFile(File()), old);
  EXPECT_EQ(FilesIn(cwd.path), std::vector<std::string>{"HOTKEY.CFG"}) << "the unfinished file is gone";
}

// A file-size limit of the given bytes for the test's own process, put back at the end.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    limit.rlim_cur = bytes;
    // Kept for the test to assert on, because a constructor cannot use GoogleTest's fatal
    // assertions.
    set = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
  bool set = false;

 private:
  rlimit saved{};
};

TEST_F(HotKeyFile, ASaveBeyondTheFileSizeLimitFailsAndTheProgramRunsOn) {
  const Bytes old = SampleFile();
  WriteFile(File(), old);
  struct sigaction before {};
  sigaction(SIGXFSZ, nullptr, &before);
  ASSERT_EQ(before.sa_handler, SIG_DFL) << "the signal ends the process unless the save keeps it off";
  // Starts as the wrong answer, so that the check below passes only with what the save returned.
  bool written = true;
  {
    // Lives only for this block: the limit is gone before the file and the signal's action are
    // checked.
    const FileSizeLimit limit(100);
    ASSERT_TRUE(limit.set);
    written = SetHotKeyConfiguration(keys);
  }
  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFile(File()), old);
  struct sigaction after {};
  sigaction(SIGXFSZ, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL) << "the signal's own action is given back after the save";
}

TEST_F(HotKeyFile, SavesEndedHalfWayLeaveNoNewFileBehindAfterTheNextSave) {
  // Processes saving over and over, each killed at some point of a save.
  for (int round = 0; round < 5; ++round) {
    const pid_t saver = fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
      // The child never leaves this loop, so it cannot run on into the rest of the tests; only the
      // kill ends it.
      for (;;) SetHotKeyConfiguration(keys);
    }
    // Where in a save the kill falls is left to chance, hence several rounds.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(saver, SIGKILL);
    // Waits until the child is really gone, so that it cannot write during the next round or the
    // checks.
    waitpid(saver, nullptr, 0);
  }
  // Planted so that there is something to clear even if no kill hit a save half way. Six
  // characters after the dot mark a save's temporary name, which must go; "old" has three and must
  // stay.
  WriteFile(cwd.path / "HOTKEY.CFG.a1B2c3", "left by an earlier run");
  WriteFile(cwd.path / "HOTKEY.CFG.old", "not a name a save makes");
  const _HOT_KEY written[4] = {{96, "F5"}, {97, "F6"}, {98, "F7"}, {100, "F8"}};
  std::memcpy(keys, written, sizeof keys);
  EXPECT_TRUE(SetHotKeyConfiguration(keys));
  EXPECT_EQ(ReadFile(File()), Records(written));
  std::vector<std::string> files = FilesIn(cwd.path);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"HOTKEY.CFG", "HOTKEY.CFG.old"}));
}

// A "HOTKEY.CFG" that is there and cannot be read: the defaults for this run, the file as it
// was, and one line that says why.
struct UnreadableFile {
  const char* name;
  // Called with a path where nothing stands yet; it may put a file there, a folder, a FIFO or a
  // link.
  std::function<void(const fs::path& file)> plant;
  const char* cause;
  bool asAnotherUser = false;  // read with the rights of "nobody", whom the file refuses
};

void PrintTo(const UnreadableFile& file, std::ostream* out) { *out << file.name; }

class UnreadableHotKeyFile : public HotKeyFile, public testing::WithParamInterface<UnreadableFile> {};

// What stands at the file's name: its kind, where a link leads, and a regular file's bytes.
std::string Describe(const fs::path& file) {
  // Looks at the name itself without following a link, so that a link replaced by a file would be
  // noticed.
  const fs::file_status status = fs::symlink_status(file);
  std::string described = std::to_string(static_cast<int>(status.type()));
  // A link is described by its target and never read through: reading /dev/zero would not end. For
  // the same reason only regular files are read below, as opening a FIFO would wait for a writer.
  if (fs::is_symlink(status)) return described + " -> " + fs::read_symlink(file).string();
  if (fs::is_regular_file(status)) described += " " + ReadFile(file);
  return described;
}

TEST_P(UnreadableHotKeyFile, GivesTheDefaultsForThisRunAndLeavesTheFileAsItIs) {
  const UnreadableFile& c = GetParam();
  c.plant(File());
  const std::string before = Describe(File());
  std::memset(keys, 0, sizeof keys);

  testing::internal::CaptureStderr();
  // Starts as true, the answer the test does not expect.
  bool read = true;
  if (c.asAnotherUser) {
    if (geteuid() == 0) {
      // Root could read the file whatever its mode, so the test stops here if the user id cannot
      // be changed.
      ASSERT_EQ(seteuid(65534), 0);
      read = GetHotKeyConfiguration(keys);
      ASSERT_EQ(seteuid(0), 0);
    } else {
      read = GetHotKeyConfiguration(keys);
    }
  } else {
    read = GetHotKeyConfiguration(keys);
  }
  const std::string error = testing::internal::GetCapturedStderr();

  EXPECT_FALSE(read);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(keys[i].keyCode, 18 + i);
    EXPECT_EQ(keys[i].name, std::to_string(i + 1));
  }
  EXPECT_EQ(error, "GetHotKeyConfiguration: cannot read " + File().string() + " (" + c.cause +
                       "); the default hot keys are used and the file is left as it is\n");
  if (c.asAnotherUser) fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Describe(File()), before);
  EXPECT_EQ(FilesIn(cwd.path), std::vector<std::string>{"HOTKEY.CFG"});
}

TEST_P(UnreadableHotKeyFile, IsKeptAsBadWhenTheNextSaveReplacesIt) {
  const UnreadableFile& c = GetParam();
  c.plant(File());
  const std::string before = Describe(File());
  // The folder open to "nobody", who cannot read the file but may replace it.
  if (c.asAnotherUser) fs::permissions(cwd.path, fs::perms::all);
  const _HOT_KEY saved[4] = {{96, "F5"}, {97, "F6"}, {98, "F7"}, {100, "F8"}};

  testing::internal::CaptureStderr();
  // The read and the save run as one call under the same user, because the save has to follow a
  // read that failed in this process.
  const auto startAndSave = [&] {
    const bool read = GetHotKeyConfiguration(keys);
    std::memcpy(keys, saved, sizeof keys);  // the person's keys, at OK in the settings
    // The save runs only if the read was refused; a read that succeeds makes the whole result
    // false.
    return !read && SetHotKeyConfiguration(keys);
  };
  const bool done = c.asAnotherUser ? AsOrdinaryUser(startAndSave) : startAndSave();
  const std::string error = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(done);
  const std::string kept = File().string() + ".bad";
  // Two lines in this order: the read says that it leaves the file alone, then the save says that
  // it sets it aside.
  EXPECT_EQ(error, "GetHotKeyConfiguration: cannot read " + File().string() + " (" + c.cause +
                       "); the default hot keys are used and the file is left as it is\n"
                       "SetHotKeyConfiguration: " + File().string() + " could not be used (" + c.cause +
                       "); it is kept as " + kept + "\n");
  // A FIFO must still be a FIFO and a link still lead to the same place, so a copy made from bytes
  // read would not do.
  EXPECT_EQ(Describe(kept), before);
  EXPECT_EQ(ReadFile(File()), Records(saved));
}

// Each case fails at a different step. The file without permission cannot be opened;
// /proc/self/mem opens as a regular file, but reading it from its start fails. The folder, the
// FIFO and the device are refused for their kind, before a read that could wait for a writer or
// never end.
INSTANTIATE_TEST_SUITE_P(
    Files, UnreadableHotKeyFile,
    testing::Values(
        UnreadableFile{"NoPermission",
                       [](const fs::path& file) {
                         // A complete file, so that only its permissions stand in the way.
                         WriteFile(file, SampleFile());
                         fs::permissions(file, fs::perms::none);
                       },
                       "Permission denied", true},
        UnreadableFile{"ReadError", [](const fs::path& file) { fs::create_symlink("/proc/self/mem", file); },
                       "Input/output error"},
        UnreadableFile{"Directory", [](const fs::path& file) { fs::create_directory(file); }, "not a regular file"},
        UnreadableFile{"FIFOWithoutWriter", [](const fs::path& file) { mkfifo(file.c_str(), 0644); },
                       "not a regular file"},
        UnreadableFile{"CharacterDevice", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
                       "not a regular file"}),
    [](const testing::TestParamInfo<UnreadableFile>& info) { return std::string(info.param.name); });

TEST_F(HotKeyFile, InTheRootDirectoryNoSecondSlashIsAdded) {
  // "/" already ends in the slash that other directories need before the file's name; the second
  // half of the test checks that they get it.
  ASSERT_EQ(chdir("/"), 0);
  char path[kHotKeyPathSize];
  ASSERT_TRUE(GetHotKeyFilePath(path));
  EXPECT_STREQ(path, "/HOTKEY.CFG");
  ASSERT_EQ(chdir(cwd.path.c_str()), 0);
  ASSERT_TRUE(GetHotKeyFilePath(path));
  EXPECT_EQ(std::string(path), (cwd.path / "HOTKEY.CFG").string());
}

// A directory inside the working directory whose whole path is `length` bytes long.
fs::path DeepDirectory(const fs::path& base, size_t length) {
  fs::path deep = base;
  while (deep.string().size() < length) {
    // One byte is kept for the slash that joins the next part. From a base of 30 bytes to 250, the
    // parts are 100, 100 and 17 long, and the path grows to 131, 232 and 250. Parts stay at 100 or
    // less because common file systems refuse names over 255 bytes.
    const size_t room = length - deep.string().size() - 1;
    deep /= std::string(std::min<size_t>(room, 100), 'd');
  }
  fs::create_directories(deep);
  return deep;
}

TEST_F(HotKeyFile, AWorkingDirectoryOf250BytesHoldsTheFile) {
  const fs::path deep = DeepDirectory(cwd.path, 250);
  ASSERT_EQ(deep.string().size(), 250u);
  ASSERT_EQ(chdir(deep.c_str()), 0);
  // The file's own path has 261 bytes here (250, a slash and 10), so the bound of 256 applies to
  // the directory and not to the whole path.
  EXPECT_FALSE(GetHotKeyConfiguration(keys));
  EXPECT_EQ(ReadFile(deep / "HOTKEY.CFG").size(), 160u);
  EXPECT_TRUE(GetHotKeyConfiguration(keys)) << "read back from there";
}

TEST_F(HotKeyFile, AWorkingDirectoryTooLongFor256BytesIsNotUsed) {
  const fs::path deep = DeepDirectory(cwd.path, 300);
  ASSERT_EQ(chdir(deep.c_str()), 0);
  // Zeroed first, so that the defaults found below must come from this call.
  std::memset(keys, 0, sizeof keys);
  EXPECT_FALSE(GetHotKeyConfiguration(keys));
  EXPECT_EQ(keys[1].keyCode, 19);
  EXPECT_STREQ(keys[1].name, "2");
  // Without a usable path a save fails, while the read above still gives working keys.
  EXPECT_FALSE(SetHotKeyConfiguration(keys));
  EXPECT_TRUE(fs::is_empty(deep)) << "nothing is written";
}

TEST_F(HotKeyFile, AWorkingDirectoryThatWasRemovedIsNotUsed) {
  const fs::path gone = cwd.path / "gone";
  fs::create_directory(gone);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  // The process still stands in the removed directory, which no longer has a path to ask for.
  fs::remove(gone);
  char path[kHotKeyPathSize];
  EXPECT_FALSE(GetHotKeyFilePath(path));
  EXPECT_FALSE(GetHotKeyConfiguration(keys));
  EXPECT_EQ(keys[3].keyCode, 21);
  EXPECT_FALSE(SetHotKeyConfiguration(keys));
  // The parent folder is still there and must stay empty: the file is not put somewhere else
  // instead.
  EXPECT_EQ(FilesIn(cwd.path), std::vector<std::string>{});
}
