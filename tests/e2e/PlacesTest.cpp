// Where the program keeps its settings and its diagnostics: installed (a copy of the bundle out
// of the build tree, with a home folder of the test's own) and from the build tree.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "ProgramSession.h"
#include "TemporaryDirectory.h"

namespace fs = std::filesystem;

namespace {

// Tests that need further options copy this list and append to the copy, so the shared base keeps
// its four arguments.
const std::vector<std::string> kConsole = {"--switch", "hid:4", "--front-end", "console"};
constexpr off_t kMiB = 1 << 20;

// A file that is missing or cannot be opened reads as an empty string, the same as an empty file.
// EventuallyStartsWith relies on this to poll for a log that does not exist yet.
std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The mask keeps the set-id and sticky bits besides the permissions, so a folder with one of those
// set does not compare equal to 0700. A path that cannot be read gives 0, which fails the same
// comparisons.
mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The log is written by a process of its own, which may finish a moment after the program.
bool EventuallyStartsWith(const fs::path& file, const std::string& start) {
  // Polls every 20 ms for up to 20 seconds, reading the whole file again each time. Just the
  // beginning is compared, so lines logged after the expected ones do no harm, while anything
  // written before them makes the wait fail.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!Read(file).starts_with(start)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The bundle copied out of the build tree, as cmake --install puts it, and a home folder with no
// XDG variables set, no display and no session bus.
class Installed : public testing::Test {
 protected:
  // The member initializers below have run by the time this body starts, so home and the other
  // paths are ready to use here.
  Installed() {
    fs::create_directory(scratch.path / "lib");
    // Three steps up from the executable drop its file name, MacOS and Contents, which leaves the
    // bundle folder itself. The lib folder has to exist first, because the recursive copy creates
    // the last folder of its destination but not that folder's parent.
    fs::copy(fs::path(ProgramPath()).parent_path().parent_path().parent_path(), scratch.path / "lib/Orrendel.app",
             fs::copy_options::recursive);
    fs::create_directory(home);
    start.program = (scratch.path / "lib/Orrendel.app/Contents/MacOS/Orrendel").string();
    // An entry with an equals sign sets a variable, and a bare name takes it out of the
    // environment. Tests append their own XDG entries after these, so a later entry has to win
    // over the bare name.
    start.environment = {"HOME=" + home.string(), "XDG_CONFIG_HOME", "XDG_STATE_HOME", "DISPLAY",
                         "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"};
  }

  // Waiting for the Dock line first means that quit is sent to a program that has finished
  // starting and found its port.
  void Quit(ProgramSession& program) {
    ASSERT_TRUE(program.WaitForOutput("Dock: pc1 (port 1)\n")) << program.Output() << program.Error();
    program.Send("quit");
    EXPECT_EQ(program.Wait(), 0) << program.Error();
  }

  // Has to stay the first member: the paths below are built from it in declaration order, and it
  // is destroyed after them.
  TemporaryDirectory scratch;
  const fs::path home = scratch.path / "home";
  const fs::path settings = home / ".config/orrendel";
  const fs::path log = home / ".local/state/orrendel/orrendel.log";
  ProgramStart start;
};

TEST_F(Installed, WorksInTheSettingsFolderAndLogsIntoTheStateFolderMadePrivate) {
  ProgramSession program(kConsole, start);
  ASSERT_TRUE(program.WaitForOutput("Dock: pc1 (port 1)\n")) << program.Output() << program.Error();
  // The link under /proc exists while the process runs, so the working directory is read before
  // quit is sent.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(program.Pid()) + "/cwd"), settings);
  // The fixture leaves the home folder empty, so the program itself made each folder in this list,
  // the intermediate ones included.
  for (const fs::path& made : {home / ".config", settings, home / ".local", home / ".local/state", log.parent_path()})
    EXPECT_EQ(ModeOf(made), 0700u) << made;
  EXPECT_EQ(ModeOf(log), 0600u);
  ASSERT_TRUE(EventuallyStartsWith(log, kStartupLines)) << Read(log);
  program.Send("quit");
  EXPECT_EQ(program.Wait(), 0);
  EXPECT_EQ(program.Error(), "") << "the diagnostics are in the log";
}

TEST_F(Installed, TheXdgVariablesChooseTheFolders) {
  start.environment.push_back("XDG_CONFIG_HOME=" + (scratch.path / "conf").string());
  start.environment.push_back("XDG_STATE_HOME=" + (scratch.path / "state").string());
  ProgramSession program(kConsole, start);
  ASSERT_TRUE(program.WaitForOutput("Dock: pc1 (port 1)\n")) << program.Error();
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(program.Pid()) + "/cwd"), scratch.path / "conf/orrendel");
  EXPECT_TRUE(EventuallyStartsWith(scratch.path / "state/orrendel/orrendel.log", kStartupLines));
  program.Send("quit");
  EXPECT_EQ(program.Wait(), 0);
  // With both variables set, the default place under the home folder must not be created as well.
  EXPECT_FALSE(fs::exists(home / ".config"));
}

TEST_F(Installed, LogDashKeepsStandardErrorAndLogFileChoosesAnother) {
  std::vector<std::string> arguments = kConsole;
  // The dash goes last so that the second half of the test can replace it through back() and keep
  // the --log option before it.
  arguments.insert(arguments.end(), {"--log", "-"});
  ProgramSession kept(arguments, start);
  ASSERT_TRUE(kept.WaitForError(kStartupLines)) << kept.Error();
  Quit(kept);
  // With diagnostics on standard error, not even the folder for the default log is made.
  EXPECT_FALSE(fs::exists(log.parent_path()));

  arguments.back() = (scratch.path / "chosen.log").string();
  ProgramSession chosen(arguments, start);
  Quit(chosen);
  EXPECT_TRUE(EventuallyStartsWith(scratch.path / "chosen.log", kStartupLines));
  EXPECT_EQ(chosen.Error(), "");
}

TEST_F(Installed, AHotKeysFileLeftInTheHomeFolderIsMovedIntoTheSettingsFolderOnce) {
  // The count constructor is needed for a string holding zero bytes, and its length of 160 is what
  // the size check after the move expects.
  const std::string hotKeys(160, '\0');
  TemporaryDirectory::Write(home / "HOTKEY.CFG", hotKeys);
  std::vector<std::string> arguments = kConsole;
  arguments.insert(arguments.end(), {"--log", "-"});
  ProgramSession first(arguments, start);
  const std::string moved = "Orrendel: moved the hot keys file '" + (home / "HOTKEY.CFG").string() +
                            "' into the settings folder '" + settings.string() + "'\n";
  ASSERT_TRUE(first.WaitForError(kStartupLines)) << first.Error();
  // The notice has to come before the startup lines, with nothing ahead of it.
  EXPECT_TRUE(first.Error().starts_with(moved + kStartupLines)) << first.Error();
  Quit(first);
  EXPECT_FALSE(fs::exists(home / "HOTKEY.CFG"));
  EXPECT_EQ(fs::file_size(settings / "HOTKEY.CFG"), 160u);

  // By now the settings folder holds a hot keys file, so a second one in the home folder must stay
  // where it is and bring no notice.
  TemporaryDirectory::Write(home / "HOTKEY.CFG", hotKeys);
  ProgramSession second(arguments, start);
  ASSERT_TRUE(second.WaitForError(kStartupLines)) << second.Error();
  EXPECT_TRUE(second.Error().starts_with(kStartupLines)) << "moved once: " << second.Error();
  Quit(second);
  EXPECT_TRUE(fs::exists(home / "HOTKEY.CFG"));
}

TEST_F(Installed, ASettingsFolderThatCannotBeMadeEndsWithOneLineAndStatus1) {
  TemporaryDirectory::Write(scratch.path / "file", "kept");
  // Put where a successful start would move it from, to show that a failed start leaves it alone.
  TemporaryDirectory::Write(home / "HOTKEY.CFG", std::string(160, 'k'));
  start.environment.push_back("XDG_CONFIG_HOME=" + (scratch.path / "file").string());
  std::vector<std::string> arguments = kConsole;
  arguments.insert(arguments.end(), {"--log", "-"});
  ProgramSession program(arguments, start);
  EXPECT_EQ(program.Wait(), 1);
  // The message names two paths: the folder that was wanted, and the part of it that stopped the
  // work. Here that part is a regular file standing where a parent folder is needed, hence the
  // system's text "Not a directory".
  EXPECT_EQ(program.Error(), "Orrendel: cannot make the settings folder '" + (scratch.path / "file/orrendel").string() +
                                 "': '" + (scratch.path / "file").string() + "': Not a directory\n");
  EXPECT_EQ(program.Output(), "");
  EXPECT_EQ(Read(scratch.path / "file"), "kept");
  EXPECT_EQ(Read(home / "HOTKEY.CFG"), std::string(160, 'k'));
}

TEST_F(Installed, ALogFolderThatCannotBeMadeEndsWithOneLineOnStandardErrorAndStatus1) {
  TemporaryDirectory::Write(scratch.path / "file", "kept");
  start.environment.push_back("XDG_STATE_HOME=" + (scratch.path / "file").string());
  // No --log option is given, so the state folder is needed; as no log can be opened there, the
  // reason has to appear on standard error.
  ProgramSession program(kConsole, start);
  EXPECT_EQ(program.Wait(), 1);
  EXPECT_EQ(program.Error(), "Orrendel: cannot make the log's folder '" + (scratch.path / "file/orrendel").string() +
                                 "': '" + (scratch.path / "file").string() + "': Not a directory\n");
  EXPECT_EQ(Read(scratch.path / "file"), "kept");
  EXPECT_FALSE(fs::exists(settings)) << "nothing else started";
}

TEST_F(Installed, ALogThatWouldPassOneMiBIsKeptAsLog1AndANewOneBegun) {
  fs::create_directories(log.parent_path());
  // One MiB is 1048576 bytes. The text is 1048566 letters and a newline, 1048567 bytes in all, so
  // anything longer than 9 bytes would take the log past the limit.
  const std::string earlier = std::string(kMiB - 10, 'e') + "\n";
  TemporaryDirectory::Write(log, earlier);
  // An older .1 file is already there, so the check below also shows that it is replaced rather
  // than kept or appended to.
  TemporaryDirectory::Write(log.string() + ".1", "the one before");
  ProgramSession program(kConsole, start);
  ASSERT_TRUE(EventuallyStartsWith(log, kStartupLines)) << Read(log).substr(0, 200);
  Quit(program);
  EXPECT_EQ(Read(log.string() + ".1"), earlier) << "one earlier log, whole";
  // The size is unsigned and kMiB is a signed off_t, so the cast keeps the comparison between like
  // types.
  EXPECT_LE(fs::file_size(log), static_cast<uintmax_t>(kMiB));
}

// Started as a service of the user's systemd: JOURNAL_STREAM names the file standard error is
// when it is the journal, which then keeps the diagnostics: no log, no writer. One that names
// another file (standard error redirected since) changes nothing.
TEST_F(Installed, AStandardErrorThatIsTheJournalIsLeftToIt) {
  const std::string program = start.program;
  start.program = "/bin/sh";
  for (const char* named : {"2", "0"}) {
    SCOPED_TRACE(std::string("JOURNAL_STREAM names the file of descriptor ") + named);
    const bool journal = std::string(named) == "2";
    ProgramSession service({"-c",
                            std::string("export JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/") + named +
                                "); exec \"$0\" --switch hid:4 --front-end console",
                            program},
                           start);
    ASSERT_TRUE(service.WaitForOutput("Dock: pc1 (port 1)\n")) << service.Output() << service.Error();
    const std::string pid = std::to_string(service.Pid());
    const std::string children = Read("/proc/" + pid + "/task/" + pid + "/children");
    if (journal) {
      EXPECT_TRUE(service.WaitForError(kStartupLines)) << service.Error();
      EXPECT_EQ(children, "") << "no writer of a log beside it";
      EXPECT_FALSE(fs::exists(log.parent_path()));
    } else {
      EXPECT_NE(children, "") << "the log's writer";
      EXPECT_TRUE(EventuallyStartsWith(log, kStartupLines)) << Read(log);
    }
    service.Send("quit");
    EXPECT_EQ(service.Wait(), 0) << service.Error();
    if (!journal) {
      EXPECT_EQ(service.Error(), "");
    }
  }
}

// A subcommand typed with none running starts an Orrendel of its own: from the build tree too,
// its diagnostics go to the log, and the subcommand's standard error holds its own lines only.
TEST(FromTheBuildTree, ASubcommandsOwnOrrendelLogsAndLeavesStandardErrorToTheSubcommand) {
  TemporaryDirectory scratch;
  const ProgramStart start{"", {"HOME=" + scratch.path.string(), "XDG_STATE_HOME", "DISPLAY", "WAYLAND_DISPLAY",
                                "DBUS_SESSION_BUS_ADDRESS"}};
  const fs::path log = scratch.path / ".local/state/orrendel/orrendel.log";
  ProgramSession status({"status"}, start);
  EXPECT_EQ(status.Wait(), 0) << status.Error();
  EXPECT_TRUE(status.Output().starts_with("Switch: hid, vendor 10d5, product 5500\nPorts: 4 (available: 1 2 3 4)\n"))
      << status.Output();
  EXPECT_EQ(status.Error(), "");
  EXPECT_TRUE(EventuallyStartsWith(
      log, std::string(kStartupLines) + "HIDDeviceAdded: Found device info with vendorID=0x10D5 deviceID=0x5500."))
      << Read(log);

  ProgramSession refused({"switch", "9"}, start);
  EXPECT_EQ(refused.Wait(), 1);
  EXPECT_EQ(refused.Error(), "orrendel: The switch has 4 ports; there is no port 9.\n");
  EXPECT_EQ(refused.Output(), "");
}

// A log that would hang the start (a FIFO) or send the lines elsewhere (a link, one that points
// nowhere yet among them) is refused with one line and status 1, and nothing is written through it.
TEST_F(Installed, ALogThatIsAFifoOrALinkIsRefusedWithOneLineAndStatus1) {
  const fs::path fifo = scratch.path / "fifo.log", link = scratch.path / "link.log",
                 dangling = scratch.path / "dangling.log", target = scratch.path / "target";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  TemporaryDirectory::Write(target, "kept");
  fs::create_symlink(target, link);
  fs::create_symlink(scratch.path / "made-through-the-link", dangling);
  const struct {
    fs::path log;
    std::string line;
  } cases[] = {
      {fifo, "Orrendel: the log '" + fifo.string() + "' is not a regular file; only a regular file is written to\n"},
      {link, "Orrendel: the log '" + link.string() + "' is a link; only a regular file is written to\n"},
      {dangling, "Orrendel: the log '" + dangling.string() + "' is a link; only a regular file is written to\n"},
  };
  for (const auto& each : cases) {
    std::vector<std::string> arguments = kConsole;
    arguments.insert(arguments.end(), {"--log", each.log.string()});
    ProgramSession program(arguments, start);
    EXPECT_EQ(program.Wait(), 1) << each.log;
    EXPECT_EQ(program.Error(), each.line);
    EXPECT_EQ(program.Output(), "");
  }
  EXPECT_EQ(Read(target), "kept");
  EXPECT_FALSE(fs::exists(scratch.path / "made-through-the-link"));
  EXPECT_FALSE(fs::exists(settings)) << "nothing else started";
}

TEST_F(Installed, ALogFolderThatIsALinkIsRefusedWithOneLineAndStatus1) {
  fs::create_directories(log.parent_path().parent_path());
  fs::create_directory(scratch.path / "elsewhere");
  fs::create_directory_symlink(scratch.path / "elsewhere", log.parent_path());
  ProgramSession program(kConsole, start);
  EXPECT_EQ(program.Wait(), 1);
  EXPECT_EQ(program.Error(), "Orrendel: the log's folder '" + log.parent_path().string() +
                                 "' is a link; the log is kept only in a folder itself\n");
  EXPECT_TRUE(fs::is_empty(scratch.path / "elsewhere"));
}

// The boundary of the cap on the real log: a first line that ends exactly at 1 MiB stays in the
// file it filled and the second begins a fresh log; one byte more and the first begins it.
TEST_F(Installed, TheLogsFirstLineEndingAtOneMiBStaysAndOneByteOverBeginsAFreshLog) {
  const std::string first = std::string(kStartupLines).substr(0, std::string(kStartupLines).find('\n') + 1);
  for (const off_t over : {0, 1}) {
    fs::create_directories(log.parent_path());
    const std::string earlier = std::string(kMiB - static_cast<off_t>(first.size()) - 1 + over, 'e') + "\n";
    TemporaryDirectory::Write(log, earlier);
    fs::remove(log.string() + ".1");
    ProgramSession program(kConsole, start);
    Quit(program);
    const std::string rest = std::string(kStartupLines).substr(over ? 0 : first.size());
    EXPECT_TRUE(EventuallyStartsWith(log, rest)) << "over by " << over << ": " << Read(log).substr(0, 200);
    EXPECT_EQ(Read(log.string() + ".1"), over ? earlier : earlier + first) << "over by " << over;
  }
}

// The process that writes the log: the program's child that holds the log open.
pid_t LogWriter(pid_t program, const fs::path& log) {
  std::ifstream children("/proc/" + std::to_string(program) + "/task/" + std::to_string(program) + "/children");
  pid_t child = -1;
  while (children >> child) {
    std::error_code error, unreadable;
    for (fs::directory_iterator fd("/proc/" + std::to_string(child) + "/fd", error), end; !error && fd != end;
         fd.increment(error))
      if (fs::read_symlink(fd->path(), unreadable) == log) return child;
  }
  return -1;
}

// Fills what the program's standard error goes into until it takes nothing more, as a writer
// stopped for long leaves it: a pipe through an opening of the test's own that does not wait, a
// socket (which cannot be opened so) through a copy of the program's descriptor, with sends that
// do not wait. True once full.
bool FillStandardErrorOf(pid_t program) {
  const std::string filler = "filler\n";
  int fd = open(("/proc/" + std::to_string(program) + "/fd/2").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    while (write(fd, filler.data(), filler.size()) > 0) {
    }
  } else {
    const int process = static_cast<int>(syscall(SYS_pidfd_open, program, 0));
    fd = static_cast<int>(syscall(SYS_pidfd_getfd, process, STDERR_FILENO, 0));
    close(process);
    if (fd < 0) return false;
    while (send(fd, filler.data(), filler.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
    }
  }
  const bool full = errno == EAGAIN;
  close(fd);
  return full;
}

// Stopped, the writer takes nothing more, and what the program writes its diagnostics into
// fills; the program goes on as before (each Dock menu opened is answered, each reading the
// switch and saying so; the poll tick brings the tile to the port a hot key chose), and what
// could not be written meanwhile is counted in one line once the writer goes on.
TEST_F(Installed, AStoppedLogWriterHoldsNothingUpAndTheDroppedDiagnosticsAreCountedOnceItGoesOn) {
  ProgramSession program(kConsole, start);
  ASSERT_TRUE(program.WaitForOutput("Dock: pc1 (port 1)\n")) << program.Error();
  ASSERT_TRUE(EventuallyStartsWith(log, kStartupLines));
  const pid_t writer = LogWriter(program.Pid(), log);
  ASSERT_GT(writer, 0);
  ASSERT_EQ(kill(writer, SIGSTOP), 0);
  struct GoOn {
    pid_t writer;
    ~GoOn() { kill(writer, SIGCONT); }
  } goOn{writer};
  // Stopped once the kernel says so: until then it may still take some of what follows.
  ASSERT_TRUE(Eventually([&] {
    std::ifstream stat("/proc/" + std::to_string(writer) + "/stat");
    std::string pid, name, state;
    return stat >> pid >> name >> state && state == "T";
  }));
  ASSERT_TRUE(FillStandardErrorOf(program.Pid())) << std::strerror(errno);
  constexpr int kOpenings = 20;
  for (int opening = 0; opening < kOpenings; ++opening) program.Send("dock");
  program.Send("hotkey 3");
  EXPECT_TRUE(program.WaitForOutput("pressed Ctrl+Alt+3\n")) << "every Dock menu answered first";
  EXPECT_TRUE(program.WaitForOutput("Dock: pc3 (port 3)\n")) << "the poll tick went on";
  ASSERT_EQ(kill(writer, SIGCONT), 0);
  const std::string dropped = " diagnostics were dropped while the log was not taking them\n";
  EXPECT_TRUE(Eventually([&] { return Read(log).find(dropped) != std::string::npos; }));
  program.Send("dock");
  EXPECT_TRUE(Eventually([&] {
    const std::string written = Read(log);
    const size_t at = written.find(dropped);
    return at != std::string::npos && written.find("USB Buffer Info", at) != std::string::npos;
  })) << "the diagnostics after it are kept";
  program.Send("quit");
  EXPECT_EQ(program.Wait(), 0);
  const std::string written = Read(log);
  const size_t at = written.find(dropped);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(written.find(dropped, at + 1), std::string::npos) << "said once";
  const size_t lineStart = written.rfind('\n', at) + 1;
  EXPECT_GE(std::stoul(written.substr(lineStart + std::string("Orrendel: ").size())), unsigned{kOpenings})
      << "each opening's reading of the switch among them: " << written.substr(lineStart, at - lineStart);
}

// Under a file-size limit the log's writer is not ended: it sets the log aside at the limit and
// goes on in a fresh one.
TEST_F(Installed, UnderAFileSizeLimitTheLogIsSetAsideAtTheLimitAndGoesOn) {
  fs::create_directories(log.parent_path());
  const std::string earlier = std::string(4049, 'e') + "\n";  // the first line does not fit under the limit
  TemporaryDirectory::Write(log, earlier);
  start.fileSizeLimit = 4096;
  ProgramSession program(kConsole, start);
  Quit(program);
  EXPECT_TRUE(EventuallyStartsWith(log, kStartupLines)) << Read(log).substr(0, 200);
  EXPECT_EQ(Read(log.string() + ".1"), earlier);
}

// Under a file-size limit a write that does not fit fails as a short write does: the Dock
// tile's picture and the autostart entry each say so in their line and leave no temporary file.
TEST(FromTheBuildTree, UnderAFileSizeLimitTheDockImageSaysItCouldNotBeWrittenAndLeavesNothing) {
  std::vector<std::string> arguments = kConsole;
  arguments.insert(arguments.end(), {"--dock-image", "tile.png"});
  ProgramSession program(arguments, {.program = "", .environment = {}, .fileSizeLimit = 512});
  const std::string line = "Orrendel: could not write the Dock tile image to " +
                           (fs::path(program.Directory()) / "tile.png").string() + "\n";
  ASSERT_TRUE(program.WaitForError(line)) << program.Error();
  ASSERT_TRUE(program.WaitForOutput("Dock: pc1 (port 1)\n")) << program.Output();
  program.Send("quit");
  EXPECT_EQ(program.Wait(), 0) << "not ended by the limit";
  for (const fs::directory_entry& entry : fs::directory_iterator(program.Directory()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("tile.png")) << entry.path();
}

TEST_F(Installed, UnderAFileSizeLimitAutostartSaysTheEntryCouldNotBeWrittenAndLeavesNothing) {
  start.fileSizeLimit = 64;
  ProgramSession program({"--autostart", "on"}, start);
  EXPECT_EQ(program.Wait(), 1) << "not ended by the limit";
  const fs::path entry = home / ".config/autostart/org.orrendel.Orrendel.desktop";
  EXPECT_EQ(program.Error(), "orrendel: --autostart: " + entry.string() + ".new: File too large\n");
  EXPECT_TRUE(fs::is_empty(entry.parent_path()));
}

TEST(FromTheBuildTree, KeepsItsWorkingDirectoryUnlessConfigDirChoosesOne) {
  ProgramSession kept(kConsole);
  ASSERT_TRUE(kept.WaitForOutput("Dock: pc1 (port 1)\n")) << kept.Error();
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(kept.Pid()) + "/cwd"), kept.Directory());
  ASSERT_TRUE(kept.WaitForError(kStartupLines)) << "standard error, as always";
  kept.Send("quit");
  EXPECT_EQ(kept.Wait(), 0);

  TemporaryDirectory scratch;
  std::vector<std::string> arguments = kConsole;
  // Neither a nor b exists yet, so the program has to make both. The image name is relative on
  // purpose: the working directory becomes a/b, yet the file must land in the directory the
  // program was started from.
  arguments.insert(arguments.end(), {"--config-dir", (scratch.path / "a/b").string(), "--dock-image", "tile.png"});
  ProgramSession chosen(arguments);
  ASSERT_TRUE(chosen.WaitForOutput("Dock: pc1 (port 1)\n")) << chosen.Error();
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(chosen.Pid()) + "/cwd"), scratch.path / "a/b");
  EXPECT_EQ(ModeOf(scratch.path / "a"), 0700u);
  chosen.Send("quit");
  EXPECT_EQ(chosen.Wait(), 0);
  EXPECT_TRUE(fs::exists(fs::path(chosen.Directory()) / "tile.png")) << "named from where it was started";
  EXPECT_FALSE(fs::exists(scratch.path / "a/b/tile.png"));
}

}  // namespace

namespace {

// A subcommand that starts an Orrendel of its own (none runs): the program's diagnostics go to
// the log as an installed Orrendel's do, the subcommand's one line to its own standard error.
TEST_F(Installed, ASubcommandsOwnOrrendelLogsWhileTheSubcommandSaysWhyOnItsStandardError) {
  // No --switch option is passed, so the program started here looks for real hardware and the
  // command ends with status 1 by itself, without a quit.
  ProgramSession command({"switch", "2"}, start);
  EXPECT_EQ(command.Wait(), 1);
  EXPECT_EQ(command.Error(), "orrendel: No KVM switch is connected.\n") << "no real switch here";
  EXPECT_EQ(command.Output(), "");
  EXPECT_TRUE(EventuallyStartsWith(log, kStartupLines)) << Read(log);
}

}  // namespace

namespace {

TEST_F(Installed, TheComputerCommandsWriteTheSettingsFoldersComputersFileKeepingComments) {
  const auto run = [&](const std::vector<std::string>& arguments) {
    ProgramSession command(arguments, start);
    const int status = command.Wait();
    return std::make_pair(status, command.Error());
  };
  EXPECT_EQ(run({"computer", "2", "name", "Work laptop"}), std::make_pair(0, std::string()));
  const fs::path file = settings / "computers.conf";
  EXPECT_EQ(ModeOf(settings), 0700u);
  EXPECT_EQ(ModeOf(file), 0600u);
  TemporaryDirectory::Write(file, "# my desk\n" + Read(file));
  EXPECT_EQ(run({"computer", "2", "display", "model=U2720Q", "HDMI-1"}).first, 0);
  EXPECT_EQ(run({"computer", "2", "display", "serial=7XK", "0xF4:0x90"}).first, 0);
  EXPECT_EQ(run({"computer", "2", "display", "model=U2720Q", "DisplayPort-1"}).first, 0) << "the same match again";
  EXPECT_EQ(run({"computer", "2", "run", "--", "notify-send", "-t", "on the laptop"}).first, 0);
  EXPECT_EQ(run({"computer", "any", "run", "logger", "switched"}).first, 0);
  EXPECT_EQ(run({"computer", "3", "name", "Build box"}).first, 0);
  EXPECT_EQ(run({"computer", "3", "clear"}).first, 0);
  EXPECT_EQ(Read(file),
            "# my desk\n"
            "\n"
            "[Computer 2]\n"
            "Name=Work laptop\n"
            "Monitor1=model=U2720Q;input=DisplayPort-1;\n"
            "Monitor2=serial=7XK;input=0xF4:0x0090;\n"
            "Run=notify-send;-t;on the laptop;\n"
            "\n"
            "[General]\n"
            "Run=logger;switched;\n"
            "\n");

  const auto [status, error] = run({"computer", "2", "display", "U2720Q", "HDMI-1"});
  EXPECT_EQ(status, 2);
  EXPECT_TRUE(error.starts_with("orrendel: 'U2720Q' is no match: manufacturer=TEXT, model=TEXT or serial=TEXT\n"
                                "Usage: orrendel computer N name TEXT|clear"))
      << error;
  chmod(file.c_str(), 0664);
  const auto [refused, why] = run({"computer", "2", "name", "Other"});
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(why, "orrendel: " + file.string() +
                     " is refused: others can write to it (mode 0664); chmod go-w makes it the user's own\n");
}

}  // namespace
