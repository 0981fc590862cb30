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
#include <random>
#include <string>

#include "ProgramSession.h"

namespace {

using Clock = std::chrono::steady_clock;

// The program with the console in a terminal; the test holds both ends, so that it can read
// the terminal's modes after the program is gone.
class InAPseudoTerminal : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orrendel-pty-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, &size), 0);
    ASSERT_EQ(tcgetattr(terminal, &before), 0);
    const std::string path = ProgramPath();
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setsid();
      ioctl(terminal, TIOCSCTTY, 0);
      dup2(terminal, STDIN_FILENO);
      dup2(terminal, STDOUT_FILENO);
      const int nowhere = open("/dev/null", O_WRONLY);
      dup2(nowhere, STDERR_FILENO);
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      if (chdir(directory.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm", 1);
      execl(path.c_str(), path.c_str(), "--switch", "hid", nullptr);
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
