#include "frontends/console/Console.h"

#include <fcntl.h>
#include <histedit.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "carbon/EventLoop.h"
#include "carbon/KeyNames.h"
#include "corefoundation/CFBundle.h"
#include "carbon/LoopCalls.h"
#include "carbon/UserSide.h"
#include "frontends/console/ConsoleCommands.h"
#include "frontends/console/DockLine.h"

namespace platform::console {
namespace {

const char kPrompt[] = "orrendel> ";
const char kGreeting[] = "Orrendel console: help lists the commands; quit or Ctrl-D ends the program.";
const char kWhereTheDiagnosticsGo[] = "The program's diagnostics go to %s (--log - shows them here).";
// The character the reader's input function gives libedit to redraw the line after printing.
constexpr wchar_t kRedisplayKey = 0x1F;
constexpr size_t kLongestLine = 4096;
const char kLineCut[] = "the line is longer than 4096 bytes: only its first 4096 were taken, the rest is ignored\n";

// The terminal's modes before editing began, given back by a fatal signal's handler, which
// then lets the signal take its course.
termios modesBeforeEditing;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};
struct sigaction actionsBeforeEditing[std::size(kFatalSignals)];

void GiveBackModesAndDie(int signal, siginfo_t* info, void*) {
  tcsetattr(STDIN_FILENO, TCSANOW, &modesBeforeEditing);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i)
    if (kFatalSignals[i] == signal) sigaction(signal, &actionsBeforeEditing[i], nullptr);
  // A fault comes again when the instruction is run again, now to the earlier action; a
  // signal that was sent is sent again.
  if (info == nullptr || info->si_code <= 0) raise(signal);
}

void GiveBackModesOnFatalSignals() {
  if (tcgetattr(STDIN_FILENO, &modesBeforeEditing) != 0) return;
  struct sigaction action {};
  action.sa_sigaction = GiveBackModesAndDie;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kFatalSignals); ++i) sigaction(kFatalSignals[i], &action, &actionsBeforeEditing[i]);
}

void WriteAll(int file, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = write(file, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    written += static_cast<size_t>(count);
  }
}

bool UsesColour() {
  const char* term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) && std::getenv("NO_COLOR") == nullptr && term && std::strcmp(term, "dumb") != 0;
}

class Console {
 public:
  Console() : terminal(isatty(STDIN_FILENO)), colour(UsesColour()) {
    if (pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
    if (terminal) StartEditing();
  }

  // The Dock lines from now on; the reading once the program has started and its loop runs,
  // so that the prompt comes after the start-up's lines.
  void Start(const std::string& logFile) {
    user::OnDockTileChange([this] { Print(DockLine(colour) + "\n"); });
    platform::carbon::HandToEventLoop([this, logFile] {
      if (terminal) Print(platform::bundle::LocalizedText(kGreeting) + "\n");
      if (terminal && !logFile.empty())
        Print(platform::bundle::LocalizedText(kWhereTheDiagnosticsGo, {logFile}) + "\n");
      reader = std::thread([this] { Read(); });
    });
  }

  // At the exit of the process: the reader stops, and the terminal is as it was.
  void Stop() {
    stopping = true;
    calls.Stop();
    Wake();
    if (reader.joinable()) reader.join();
    // A program ended while a line was being edited (Ctrl-C, a quit from the Dock) leaves the
    // shell's prompt on a line of its own.
    if (endedWhileEditing) WriteAll(STDOUT_FILENO, "\n");
    if (editLine) el_end(editLine);
    if (historyList) history_end(historyList);
  }

  // From the main thread. While the reader edits a line, it prints the text above the line.
  void Print(const std::string& text) {
    if (text.empty()) return;
    std::lock_guard<std::mutex> hold(outputMutex);
    if (editing) {
      pending += text;
      Wake();
    } else {
      WriteAll(STDOUT_FILENO, text);
    }
  }

 private:
  void Wake() {
    if (wakePipe[1] >= 0) WriteAll(wakePipe[1], "w");
  }

  void DrainWakePipe() {
    char buffer[64];
    while (read(wakePipe[0], buffer, sizeof buffer) == static_cast<ssize_t>(sizeof buffer)) {
    }
  }

  // Waits for input or a wake-up: true when standard input is readable (or at its end).
  bool WaitForInput() {
    for (;;) {
      pollfd files[2] = {{STDIN_FILENO, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
      if (poll(files, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return true;
      }
      if (files[1].revents) return false;
      if (files[0].revents) return true;
    }
  }

  void Read() {
    for (;;) {
      std::optional<std::string> line = terminal ? EditedLine() : PlainLine();
      if (stopping) return;
      if (!line) {
        calls.Run([] { user::Quit(); });
        return;
      }
      bool quit = false;
      const bool cut = std::exchange(lineWasCut, false);
      const bool ran = calls.Run([&] {
        if (cut) Print(kLineCut);
        const Reply reply = PerformCommand(*line);
        Print(reply.text);
        quit = reply.quit;
      });
      if (!ran || quit) return;
    }
  }

  // Plain lines: scripts and pipes. Of a line longer than any command only the beginning is
  // taken; what follows up to its end is read and dropped.
  std::optional<std::string> PlainLine() {
    for (;;) {
      const size_t end = buffered.find('\n');
      if (discardingRest && end != std::string::npos) {
        buffered.erase(0, end + 1);
        discardingRest = false;
        continue;
      }
      if (discardingRest) {
        buffered.clear();
      } else if (end != std::string::npos && end <= kLongestLine) {
        std::string line = buffered.substr(0, end);
        buffered.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      } else if (buffered.size() > kLongestLine) {
        std::string line = buffered.substr(0, kLongestLine);
        buffered.erase(0, kLongestLine);
        discardingRest = lineWasCut = true;
        return line;
      }
      if (inputEnded || !WaitForInput()) break;
      char chunk[4096];
      const ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        inputEnded = true;
      } else {
        buffered.append(chunk, static_cast<size_t>(count));
      }
    }
    if (stopping || buffered.empty() || discardingRest) return std::nullopt;
    return std::exchange(buffered, std::string());
  }

  // The terminal: libedit.
  void StartEditing() {
    GiveBackModesOnFatalSignals();
    editLine = el_init("Orrendel", stdin, stdout, stderr);
    if (!editLine) {
      terminal = false;
      return;
    }
    historyList = history_init();
    HistEvent event;
    if (historyList) {
      ::history(historyList, &event, H_SETSIZE, 200);
      el_set(editLine, EL_HIST, ::history, historyList);
    }
    el_set(editLine, EL_CLIENTDATA, this);
    el_set(editLine, EL_EDITOR, "emacs");
    el_set(
        editLine, EL_PROMPT, +[](EditLine*) { return const_cast<char*>(kPrompt); });
    el_set(
        editLine, EL_GETCFN, +[](EditLine* el, wchar_t* c) { return Self(el)->NextCharacter(c); });
    // The wide interface keeps the names as given; the narrow one copies them and never frees them.
    el_wset(editLine, EL_ADDFN, L"orrendel-complete", L"complete a command or key name",
            +[](EditLine* el, int) -> unsigned char { return Self(el)->Complete(); });
    el_wset(editLine, EL_ADDFN, L"orrendel-redisplay", L"redraw the line after output",
            +[](EditLine*, int) -> unsigned char { return CC_REDISPLAY; });
    el_set(editLine, EL_BIND, "^I", "orrendel-complete", nullptr);
    el_set(editLine, EL_BIND, "^_", "orrendel-redisplay", nullptr);
    // The editor's own command line (Esc x, Meta-x) runs libedit's commands, and some of what
    // can be typed there ends the process: it is not offered.
    for (const char* key : {"\\ex", "\\eX", "\\370", "\\330"})
      el_set(editLine, EL_BIND, key, "ed-unassigned", nullptr);
  }

  static Console* Self(EditLine* el) {
    void* self = nullptr;
    el_get(el, EL_CLIENTDATA, &self);
    return static_cast<Console*>(self);
  }

  std::optional<std::string> EditedLine() {
    {
      std::lock_guard<std::mutex> hold(outputMutex);
      editing = true;
    }
    int count = 0;
    const char* text = el_gets(editLine, &count);
    if (stopping) endedWhileEditing = true;
    std::optional<std::string> line;
    if (text && count > 0) {
      line = text;
      if (!line->empty() && line->back() == '\n') line->pop_back();
      if (line->size() > kLongestLine) {
        line->resize(kLongestLine);
        lineWasCut = true;
      }
      HistEvent event;
      if (historyList && !line->empty()) ::history(historyList, &event, H_ENTER, line->c_str());
    }
    std::lock_guard<std::mutex> hold(outputMutex);
    editing = false;
    WriteAll(STDOUT_FILENO, std::exchange(pending, std::string()));
    return line;
  }

  // libedit's input: a character typed, or, when output arrived, the key that redraws the
  // line below it; 0 (end of input) when the console stops.
  int NextCharacter(wchar_t* character) {
    for (;;) {
      if (stopping) return 0;
      if (!WaitForInput()) {
        DrainWakePipe();
        std::lock_guard<std::mutex> hold(outputMutex);
        if (pending.empty()) continue;
        WriteAll(STDOUT_FILENO, "\r\033[K" + std::exchange(pending, std::string()));
        *character = kRedisplayKey;
        return 1;
      }
      char byte = 0;
      const ssize_t count = read(STDIN_FILENO, &byte, 1);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return 0;
      *character = static_cast<unsigned char>(byte);
      return 1;
    }
  }

  // Tab: the command names for the first word and after help, key names after key and press.
  unsigned char Complete() {
    const LineInfo* info = el_line(editLine);
    const std::string before(info->buffer, info->cursor);
    const size_t wordStart = before.find_last_of(" +") == std::string::npos ? 0 : before.find_last_of(" +") + 1;
    const std::string word = before.substr(wordStart);
    const std::string first = before.substr(0, before.find(' '));
    std::vector<std::string> names;
    const bool commandNames =
        before.find(' ') == std::string::npos || (first == "help" && wordStart == first.size() + 1);
    if (commandNames) {
      names = CommandNames();
    } else if (first == "key" || first == "press") {
      names = user::KeyNames();
      for (const char* modifier : {"ctrl", "option", "shift", "cmd"}) names.emplace_back(modifier);
    } else {
      return CC_ERROR;
    }
    std::vector<std::string> matches;
    for (const std::string& name : names)
      if (name.starts_with(word)) matches.push_back(name);
    if (matches.empty()) return CC_ERROR;
    if (matches.size() == 1) {
      el_insertstr(editLine, (matches.front().substr(word.size()) + (commandNames ? " " : "")).c_str());
      return CC_REFRESH;
    }
    std::string list = "\n";
    for (const std::string& match : matches) list += match + " ";
    WriteAll(STDOUT_FILENO, list + "\n");
    return CC_REDISPLAY;
  }

  bool terminal;
  bool colour;
  int wakePipe[2] = {-1, -1};
  std::atomic<bool> stopping = false;
  user::LoopCalls calls;
  std::thread reader;

  std::mutex outputMutex;
  bool editing = false;  // the reader is in el_gets
  bool endedWhileEditing = false;
  std::string pending;  // output waiting to be printed above the line

  std::string buffered;  // plain input not yet taken as lines
  bool inputEnded = false;
  bool discardingRest = false;  // the rest of a line too long for a command is being dropped
  bool lineWasCut = false;      // the line just read was longer than a command can be

  EditLine* editLine = nullptr;
  History* historyList = nullptr;
};

// Made once, and stays to the end of the process; stopped at its exit.
Console* console = nullptr;

}  // namespace

void StartConsole(const std::string& logFile) {
  if (console) return;
  console = new Console;
  std::atexit([] { console->Stop(); });
  console->Start(logFile);
}

}  // namespace platform::console

extern "C" __attribute__((visibility("default"))) void OrrendelStartConsole(const std::string& logFile) {
  platform::console::StartConsole(logFile);
}
