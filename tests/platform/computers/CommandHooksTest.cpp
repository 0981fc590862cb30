/*
 * Runs real shell scripts as commands of a computers' file and checks what becomes of them. The
 * fixture's tests write a script or name a plain command, put it into a computers.conf in a
 * temporary folder, have that file followed and then report a settled port. From there the outcome
 * is read from captured standard error, which carries both the commands' output and the messages
 * about them, while GLib's default context is dispatched. The file must be followed before a port
 * is reported, as the commands come from it. The last test calls the refusal checks directly, with
 * no file or process.
 */
#include "computers/CommandHooks.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "DispatchUntil.h"
#include "StderrCapture.h"
#include "TemporaryDirectory.h"
#include "computers/Computers.h"

namespace computers = platform::computers;
using platform::SwitchSource;

namespace {

constexpr uid_t kNobody = 65534;

// Commands are never run as root: a test started as root goes on as nobody, before it makes
// anything, so that its files are nobody's own.
class CommandHooks : public testing::Test {
 protected:
  void SetUp() override {
    // The group is changed first: once the user is no longer root, setgid would not be permitted.
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
      GTEST_SKIP() << "skipped: running as root and cannot become nobody";
    folder.emplace();
    ASSERT_FALSE(folder->path.empty());
  }

  // The mode is set before the file is followed, as a file that others can write to is refused and
  // the umask of the test run is unknown.
  void WriteFile(const std::string& text) {
    file = (folder->path / "computers.conf").string();
    TemporaryDirectory::Write(file, text);
    chmod(file.c_str(), 0600);
    computers::FollowComputersFile(file);
  }

  // Mode 0700 makes the script executable and keeps group and others from writing to it, which
  // would get the command refused.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = (folder->path / name).string();
    TemporaryDirectory::Write(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0700);
    return path;
  }

  // Dispatches GLib's context until the captured standard error holds the text.
  bool ErrorsShow(const std::string& text) {
    return DispatchUntil([&] {
      // The text is added to and never cleared, so a line that arrives in two pieces still
      // matches, and a line that came during an earlier wait is found at once. Two calls in a row
      // therefore say nothing about the order of their lines.
      seen += errors.Take();
      return seen.find(text) != std::string::npos;
    });
  }

  // Optional so that the folder is made in SetUp, after root is given up; a plain member would be
  // made with the fixture, still as root.
  std::optional<TemporaryDirectory> folder;
  std::string file;
  StderrCapture errors;
  std::string seen;
};

TEST_F(CommandHooks, TheCommandGetsThePortsNameAndSourceNoInputAndItsOutputIsLogged) {
  const std::string script = Script("show", R"(echo "port=$ORRENDEL_PORT previous=$ORRENDEL_PREVIOUS_PORT name=$ORRENDEL_PORT_NAME source=$ORRENDEL_SOURCE"
if read line; then echo "read $line"; else echo "no input"; fi
printf 'to errors \033[2J\n' >&2
echo "group $(ps -o pgid= -p $$ | tr -d ' ') pid $$"
)");
  WriteFile("[Computer 2]\nName=Work laptop\nRun=" + script + ";\n");
  computers::RunCommandsForSettled({2, 1, SwitchSource::kHotKey});
  const std::string label = "Orrendel: the command of port 2 (" + script + "): ";
  EXPECT_TRUE(ErrorsShow(label + "port=2 previous=1 name=Work laptop source=hotkey\n")) << seen;
  EXPECT_TRUE(ErrorsShow(label + "no input\n")) << seen;
  // The script's printf turns \033 into a real escape byte, and the log must show it as the four
  // characters \x1b, so that output cannot steer a terminal.
  EXPECT_TRUE(ErrorsShow(label + "to errors \\x1b[2J\n")) << seen;
  EXPECT_TRUE(ErrorsShow(label + "group ")) << seen;
  const size_t group = seen.find(label + "group ");
  // The 6 is the length of "group ", so the stream starts at the numbers: "123 pid 123" gives pgid
  // 123, the word "pid" and pid 123.
  std::istringstream ids(seen.substr(group + label.size() + 6));
  std::string pgid, word, pid;
  ids >> pgid >> word >> pid;
  EXPECT_EQ(pgid, pid) << "the command leads a process group of its own";
}

TEST_F(CommandHooks, TheAnyPortCommandRunsAfterThePortsOwn) {
  WriteFile("[General]\nRun=echo;any;$ORRENDEL_SOURCE\n[Computer 3]\nRun=echo;own\n");
  computers::RunCommandsForSettled({3, 2, SwitchSource::kSwitch});
  // The variable stays unexpanded because the items of Run are passed as arguments, with no shell
  // between them and echo.
  EXPECT_TRUE(ErrorsShow("Orrendel: the command of any port (echo): any $ORRENDEL_SOURCE\n")) << seen;
  // If the port's own line were missing, find would give npos, the largest value, and the
  // comparison would fail as it should.
  EXPECT_LT(seen.find("Orrendel: the command of port 3 (echo): own\n"), seen.find("any $ORRENDEL_SOURCE")) << seen;
}

TEST_F(CommandHooks, ACommandThatRunsTooLongIsEndedWithItsGroup) {
  // The script ignores TERM and leaves a child: only KILL ends the script, and only a signal to
  // the group reaches the child.
  const std::string marker = (folder->path / "child").string();
  // The inner shell writes its process id and then becomes sleep through exec, so the id in the
  // marker is that of the sleep. "started" is echoed only once the marker has content, and wait
  // keeps the script alive past its limit.
  const std::string script = Script("stubborn", "trap '' TERM\nsh -c 'echo $$ > " + marker + "; exec sleep 600' &\n" +
                                                    "while [ ! -s " + marker + " ]; do sleep 0.01; done\necho started\nwait\n");
  WriteFile("[General]\nCommandSeconds=1\nRun=" + script + ";\n");
  computers::RunCommandsForSettled({1, 2, SwitchSource::kMenu});
  EXPECT_TRUE(ErrorsShow("(" + script + "): started\n")) << seen;
  EXPECT_TRUE(ErrorsShow("Orrendel: the command of any port (" + script + ") ran longer than 1 s: it is ended\n"))
      << seen;
  EXPECT_TRUE(ErrorsShow("Orrendel: the command of any port (" + script + ") ended by signal 9\n")) << seen;
  std::ifstream in(marker);
  pid_t child = 0;
  in >> child;
  ASSERT_GT(child, 0);
  // The child is gone or a zombie waiting for init: signal 0 may still reach a zombie, so its state is read.
  std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
  // The stat line begins with the id, the name in brackets and the state, as in "123 (sleep) S".
  // If the process is gone the file does not open and state stays empty.
  std::string pidText, name, state;
  stat >> pidText >> name >> state;
  EXPECT_TRUE(state.empty() || state == "Z") << "the command's child was left running: " << state;
}

TEST_F(CommandHooks, WhileOneRunsOnlyTheLatestWaitingSettlingRuns) {
  const std::string gate = (folder->path / "gate").string();
  // Only the run for port 1 waits for the gate; runs for other ports end at once.
  const std::string script =
      Script("gated", "echo \"on $ORRENDEL_PORT\"\nwhile [ \"$ORRENDEL_PORT\" = 1 ] && [ ! -e " + gate + " ]; do sleep 0.05; done\n");
  WriteFile("[General]\nRun=" + script + ";\n");
  computers::RunCommandsForSettled({1, 4, SwitchSource::kDBus});
  // The first command must be seen running before the next two ports are reported, or they would
  // not be waiting behind it.
  ASSERT_TRUE(ErrorsShow("): on 1\n")) << seen;
  computers::RunCommandsForSettled({2, 1, SwitchSource::kDBus});
  computers::RunCommandsForSettled({3, 2, SwitchSource::kDBus});
  TemporaryDirectory::Write(gate, "");
  EXPECT_TRUE(ErrorsShow("): on 3\n")) << seen;
  EXPECT_EQ(seen.find("): on 2\n"), std::string::npos) << seen;
}

TEST_F(CommandHooks, ACommandOthersCanWriteToIsRefused) {
  const std::string script = Script("open", "echo ran\n");
  chmod(script.c_str(), 0777);
  WriteFile("[Computer 1]\nRun=" + script + ";\n[General]\nRun=echo;after\n");
  computers::RunCommandsForSettled({1, 2, SwitchSource::kMenu});
  EXPECT_TRUE(ErrorsShow("Orrendel: the command of port 1 (" + script +
                         ") is refused: others can write to it (mode 0777)\n"))
      << seen;
  // Waiting for the later command gives the refused one time to show up, so the absence of its
  // output below means something.
  EXPECT_TRUE(ErrorsShow("Orrendel: the command of any port (echo): after\n")) << seen;
  EXPECT_EQ(seen.find("ran\n"), std::string::npos);
}

TEST(CommandHooksChecks, RootAndWritableExecutablesAreRefused) {
  EXPECT_EQ(computers::RefusedUser(0), "commands of the computers' file are never run as root");
  EXPECT_EQ(computers::RefusedUser(1000), "");
  struct stat status {};
  status.st_mode = S_IFREG | 0755;
  EXPECT_EQ(computers::RefusedExecutable(status), "");
  // Against 0755 this adds only the group's write bit, which is enough for a refusal.
  status.st_mode = S_IFREG | 0775;
  EXPECT_EQ(computers::RefusedExecutable(status), "others can write to it (mode 0775)");
}

}  // namespace
