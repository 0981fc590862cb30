// The interactive console in a terminal of the test's own (a pseudo-terminal): what a person
// can type never ends the program, and the terminal gets its modes back however it ends.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Eventually.h"
#include "ProgramSession.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program with the console in a terminal; the test holds both ends, so that it can read
// the terminal's modes after the program is gone. Its standard error goes nowhere.
class InAPseudoTerminal : public testing::Test {
 protected:
  void SetUp() override {
    OpenTerminal();
    Launch({"--switch", "hid"}, false);
  }

  void OpenTerminal() {
    char pattern[] = "/tmp/orrendel-pty-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, &size), 0);
    ASSERT_EQ(tcgetattr(terminal, &before), 0);
  }

  // Starts the program in the terminal, its standard error on the terminal too or nowhere,
  // and its log (when it has one) in the test's folder.
  void Launch(std::vector<std::string> arguments, bool errorOnTheTerminal) {
    std::string path = ProgramPath();
    std::vector<char*> argv = {path.data()};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setsid();
      ioctl(terminal, TIOCSCTTY, 0);
      dup2(terminal, STDIN_FILENO);
      dup2(terminal, STDOUT_FILENO);
      dup2(errorOnTheTerminal ? terminal : open("/dev/null", O_WRONLY), STDERR_FILENO);
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      if (chdir(directory.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm", 1);
      setenv("XDG_STATE_HOME", (directory + "/state").c_str(), 1);
      execv(path.c_str(), argv.data());
      _exit(127);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }

  void TearDown() override {
    if (child > 0 && !ended) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (terminal >= 0) close(terminal);
    std::filesystem::remove_all(directory);
  }

  // Writes the bytes as the terminal takes them, reading what the program shows meanwhile.
  void Type(const std::string& bytes) {
    size_t written = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (written < bytes.size() && Clock::now() < deadline && Running()) {
      pollfd file{master, POLLIN | POLLOUT, 0};
      if (poll(&file, 1, 10) <= 0) continue;
      if (file.revents & POLLIN) Drain();
      if (file.revents & POLLOUT) {
        const ssize_t count = write(master, bytes.data() + written, std::min<size_t>(bytes.size() - written, 4096));
        if (count > 0) written += static_cast<size_t>(count);
      }
    }
  }

  void Drain() {
    char buffer[4096];
    for (ssize_t count; (count = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, count);
  }

  // Waits until the text has been shown since the last wait that found it.
  bool WaitForScreen(const std::string& text) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
      const size_t found = shown.find(text, seen);
      if (found != std::string::npos) {
        seen = found + text.size();
        return true;
      }
      if (Clock::now() >= deadline || !Running()) return false;
      pollfd file{master, POLLIN, 0};
      if (poll(&file, 1, 100) > 0) Drain();
    }
  }

  bool Running() {
    if (ended) return false;
    if (waitpid(child, &status, WNOHANG) == child) ended = true;
    return !ended;
  }

  // Waits for the program to end (a sanitizer's report on a fatal signal can take a while).
  bool Ended() {
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    while (Running() && Clock::now() < deadline) {
      Drain();
      usleep(20000);
    }
    return ended;
  }

  // The terminal's modes as they were before the program ran.
  ::testing::AssertionResult ModesAsBefore() {
    termios now{};
    if (tcgetattr(terminal, &now) != 0) return ::testing::AssertionFailure() << "no modes";
    if (now.c_iflag != before.c_iflag || now.c_oflag != before.c_oflag || now.c_lflag != before.c_lflag ||
        now.c_cc[VMIN] != before.c_cc[VMIN] || now.c_cc[VTIME] != before.c_cc[VTIME])
      return ::testing::AssertionFailure() << std::hex << "lflag " << now.c_lflag << " was " << before.c_lflag
                                           << ", iflag " << now.c_iflag << " was " << before.c_iflag;
    return ::testing::AssertionSuccess();
  }

  std::string directory;
  int master = -1, terminal = -1;
  termios before{};
  pid_t child = -1;
  int status = 0;
  bool ended = false;
  std::string shown;
  size_t seen = 0;
};

TEST_F(InAPseudoTerminal, TheEditorsOwnCommandLineIsNotOffered) {
  ASSERT_TRUE(WaitForScreen("orrendel> ")) << shown;
  Type("\x1bx\"\r");
  Type("\x15switch\r");
  EXPECT_TRUE(WaitForScreen("  port: selected 1")) << shown;
  Type("quit\r");
  ASSERT_TRUE(Ended());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(ModesAsBefore());
}

// A quarter of a megabyte of random keys: everything but the keys that end a program on purpose (Ctrl-C,
// Ctrl-D, Ctrl-\, Ctrl-Z) and those that stop and start the terminal's output.
TEST_F(InAPseudoTerminal, RandomBytesTypedNeverEndTheProgram) {
  ASSERT_TRUE(WaitForScreen("orrendel> ")) << shown;
  std::mt19937 random(20261219);
  std::string bytes;
  while (bytes.size() < (1u << 18)) {
    const auto byte = static_cast<char>(random() & 0xFF);
    if (std::string_view("\x03\x04\x1c\x1a\x11\x13", 6).find(byte) == std::string_view::npos) bytes += byte;
  }
  Type(bytes);
  ASSERT_TRUE(Running()) << "ended with status " << status;
  // Whatever state the line is in, a few returns and Ctrl-U leave an empty one.
  Type("\a\r\r\x15switch\r");
  EXPECT_TRUE(WaitForScreen("  port: selected")) << shown.substr(shown.size() - std::min<size_t>(shown.size(), 2000));
  Type("\x15quit\r");
  ASSERT_TRUE(Ended());
  EXPECT_TRUE(ModesAsBefore());
}

TEST_F(InAPseudoTerminal, TheRestOfALineOver4096BytesIsIgnored) {
  ASSERT_TRUE(WaitForScreen("orrendel> ")) << shown;
  Type(std::string(4096, ' ') + "quit\r");
  EXPECT_TRUE(WaitForScreen("the line is longer than 4096 bytes: only its first 4096 were taken, the rest is ignored"))
      << shown.substr(shown.size() - std::min<size_t>(shown.size(), 500));
  Type("switch\r");
  EXPECT_TRUE(WaitForScreen("  port: selected 1")) << "still running";
  Type("quit\r");
  EXPECT_TRUE(Ended());
}

// Standard error on the terminal as well, as a person starts it: the status reads' lines would
// run through the line being typed.
class WithStandardErrorOnTheTerminal : public InAPseudoTerminal {
 protected:
  void SetUp() override { OpenTerminal(); }

  std::string Log() {
    std::ifstream in(directory + "/state/orrendel/orrendel.log", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
};

TEST_F(WithStandardErrorOnTheTerminal, TheDiagnosticsGoToTheLogTheGreetingNames) {
  Launch({"--switch", "hid"}, true);
  ASSERT_TRUE(WaitForScreen("Orrendel console: help lists the commands; quit or Ctrl-D ends the program.\r\n"
                            "The program's diagnostics go to " +
                            directory + "/state/orrendel/orrendel.log (--log - shows them here).\r\n"))
      << shown;
  ASSERT_TRUE(WaitForScreen("orrendel> ")) << shown;
  EXPECT_TRUE(Eventually([&] { return Log().starts_with(kStartupLines); })) << Log();
  // A status read after a hot key: its line goes to the log, the screen shows the tile.
  Type("hotkey 2\r");
  EXPECT_TRUE(WaitForScreen("pc2 (port 2)")) << shown;
  EXPECT_TRUE(Eventually([&] { return Log().find("USB Buffer Info: 05-41-") != std::string::npos; })) << Log();
  Type("quit\r");
  ASSERT_TRUE(Ended());
  EXPECT_EQ(shown.find("Orrendel is running"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("USB Buffer Info"), std::string::npos) << shown;
}

TEST_F(WithStandardErrorOnTheTerminal, LogDashKeepsTheDiagnosticsOnStandardError) {
  Launch({"--switch", "hid", "--log", "-"}, true);
  ASSERT_TRUE(WaitForScreen("Orrendel is running natively on an Intel-based Macintosh computer\r\n")) << shown;
  ASSERT_TRUE(WaitForScreen("Orrendel console: help lists the commands; quit or Ctrl-D ends the program.\r\n"))
      << shown;
  ASSERT_TRUE(WaitForScreen("orrendel> ")) << shown;
  Type("quit\r");
  ASSERT_TRUE(Ended());
  EXPECT_EQ(shown.find("The program's diagnostics go to"), std::string::npos) << shown;
  EXPECT_FALSE(std::filesystem::exists(directory + "/state")) << "no log";
}

class AfterAFatalSignal : public InAPseudoTerminal, public testing::WithParamInterface<int> {};

TEST_P(AfterAFatalSignal, TheTerminalHasItsModesBack) {
  ASSERT_TRUE(WaitForScreen("orrendel> ")) << shown;
  ASSERT_FALSE(ModesAsBefore()) << "the line editor has the terminal to itself";
  kill(child, GetParam());
  ASSERT_TRUE(Ended());
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended by the signal";
  EXPECT_TRUE(ModesAsBefore());
}

INSTANTIATE_TEST_SUITE_P(Signals, AfterAFatalSignal, testing::Values(SIGSEGV, SIGABRT, SIGQUIT, SIGBUS),
                         [](const testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
