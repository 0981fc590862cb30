/*
 * Runs a program as a child process in a temporary directory of its own and talks to it through
 * three pipes. Send writes lines to its input; Pump is the one place that reads, adding what
 * arrives to the output and error texts. The waiting methods call Pump until their text, state or
 * deadline comes, so output gathers only while one of them runs. Each text has its own search
 * position, which moves past every match, so expected texts must be waited for in the order they
 * are printed. The destructor kills a child that has not been waited for and removes the
 * directory.
 */
#include "ProgramSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

std::string ProgramPath() { return std::string(ORRENDEL_BUNDLE_DIR) + "/Contents/MacOS/Orrendel"; }

ProgramSession::ProgramSession(const std::vector<std::string>& arguments, const ProgramStart& start) {
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
  char pattern[] = "/tmp/orrendel-e2e-XXXXXX";
  if (mkdtemp(pattern)) directory = pattern;
  for (const auto& [name, contents] : start.files) std::ofstream(directory + "/" + name, std::ios::binary) << contents;
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps these ends out of programs started later. A stray copy of a write end would
  // hold back the end of file that Pump looks for. The copies made by dup2 stay open across execv.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return;
  const std::string path = start.program.empty() ? ProgramPath() : start.program;
  std::vector<char*> argv = {const_cast<char*>(path.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  child = fork();
  if (child == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // The program starts with standard input, output and error alone, as from a desktop's
    // launcher: whatever it holds besides is its own.
    close_range(3, ~0u, 0);
    if (chdir(directory.c_str()) != 0) _exit(127);
    const rlimit limit{start.fileSizeLimit, start.fileSizeLimit};
    if (start.fileSizeLimit > 0 && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    for (const std::string& change : start.environment) {
      // "NAME=value" sets a variable and "NAME" alone removes it. The split is at the first equals
      // sign, so "A=b=c" gives A the value "b=c".
      const size_t equals = change.find('=');
      if (equals == std::string::npos) {
        unsetenv(change.c_str());
      } else {
        setenv(change.substr(0, equals).c_str(), change.substr(equals + 1).c_str(), 1);
      }
    }
    // Runs after the chdir, so a relative program path would be looked up in the temporary
    // directory.
    execv(path.c_str(), argv.data());
    // _exit and not exit, so that the child does not flush buffers copied from the test process.
    _exit(127);
  }
  // The parent must give up the child's ends, or its own copies would keep the pipes open after
  // the child has ended.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  input = in[1];
  outputPipe = out[0];
  errorPipe = err[0];
  // Makes a write to an ended program fail with an error, on which Send closes the input, instead
  // of ending the test process.
  signal(SIGPIPE, SIG_IGN);
}

ProgramSession::~ProgramSession() {
  if (child > 0 && !ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  for (int file : {input, outputPipe, errorPipe})
    if (file >= 0) close(file);
  if (!directory.empty()) std::filesystem::remove_all(directory);
}

void ProgramSession::Send(const std::string& line) {
  const std::string text = line + "\n";
  if (input >= 0 && write(input, text.data(), text.size()) < 0) CloseInput();
}

void ProgramSession::CloseInput() {
  if (input >= 0) close(input);
  input = -1;
}

void ProgramSession::Signal(int signal) {
  if (child > 0 && !ended) kill(child, signal);
}

bool ProgramSession::WaitUntilCatching(int signal, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // SigCgt is a hexadecimal mask of the signals with a handler, where signal n is bit n - 1:
    // SIGTERM, 15, is 0x4000. Waiting for it avoids sending a signal before the handler is
    // installed.
    std::ifstream status("/proc/" + std::to_string(child) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with("SigCgt:") && (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1)) return true;
    Pump(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
  }
  return false;
}

bool ProgramSession::Pump(std::chrono::steady_clock::time_point deadline) {
  pollfd files[2] = {{outputPipe, POLLIN, 0}, {errorPipe, POLLIN, 0}};
  // False means that both pipes have ended and no more can come. A timeout returns true, so
  // callers check their own deadline.
  if (outputPipe < 0 && errorPipe < 0) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (poll(files, 2, static_cast<int>(std::max<long>(0, left.count()))) <= 0) return true;
  for (auto [file, stream] : {std::pair{&outputPipe, &output}, std::pair{&errorPipe, &error}}) {
    pollfd& polled = files[file == &outputPipe ? 0 : 1];
    // Takes a hang-up as well as data, since it is the read returning 0 that shows the end of the
    // stream.
    if (!polled.revents) continue;
    char buffer[4096];
    const ssize_t count = read(*file, buffer, sizeof buffer);
    if (count > 0) {
      stream->append(buffer, static_cast<size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      close(*file);
      *file = -1;
    }
  }
  return true;
}

bool ProgramSession::WaitFor(const std::string& stream, size_t& from, const std::string& text,
                             std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Searching comes before the deadline check, so text already read is found even with no time
    // left. On failure the position stays where it was.
    const size_t found = stream.find(text, from);
    if (found != std::string::npos) {
      from = found + text.size();
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline || !Pump(deadline)) return false;
  }
}

bool ProgramSession::WaitForOutput(const std::string& text, std::chrono::seconds timeout) {
  return WaitFor(output, outputSeen, text, timeout);
}

bool ProgramSession::WaitForError(const std::string& text, std::chrono::seconds timeout) {
  return WaitFor(error, errorSeen, text, timeout);
}

bool ProgramSession::Ask(const std::string& line, const std::string& text) {
  Send(line);
  return WaitForOutput(text);
}

int ProgramSession::Wait(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ended && child > 0) {
    int raw = 0;
    const pid_t done = waitpid(child, &raw, WNOHANG);
    if (done == child) {
      // Once the child is reaped its number may go to another process; this flag keeps Signal and
      // the destructor from using it.
      ended = true;
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    // Reading keeps the pipes from filling while the process ends.
    if (!Pump(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50))))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Takes in what the program wrote last. The limit of two seconds is for a descendant that still
  // holds a pipe open.
  const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while ((outputPipe >= 0 || errorPipe >= 0) && std::chrono::steady_clock::now() < drained) Pump(drained);
  return status;
}
