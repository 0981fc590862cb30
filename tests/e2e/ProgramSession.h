// The built program run as a separate process, as a person or a script runs it: arguments,
// standard input written line by line, standard output and error read as they come.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

// The program's first two diagnostics.
inline constexpr char kStartupLines[] =
    "Orrendel is running natively on an Intel-based Macintosh computer\n"
    "Orrendel is running on a Little Endian Byte Order CPU\n";

// Which executable is started (empty: the bundle's in the build tree) and the changes to the
// environment it gets: "NAME=value" sets a variable, "NAME" alone removes it.
// A file-size limit (bytes; 0 for none) is set for it as `ulimit -f` would.
struct ProgramStart {
  std::string program;
  std::vector<std::string> environment;
  unsigned long fileSizeLimit = 0;
  // Files put into the working directory before the start: name, contents.
  std::vector<std::pair<std::string, std::string>> files = {};
};

class ProgramSession {
 public:
  // Starts the executable with the arguments, in a fresh working directory of its own.
  explicit ProgramSession(const std::vector<std::string>& arguments, const ProgramStart& start = {});
  ~ProgramSession();  // kills the process if it still runs, removes the directory
  ProgramSession(const ProgramSession&) = delete;
  ProgramSession& operator=(const ProgramSession&) = delete;

  void Send(const std::string& line);  // the line and its line break
  void CloseInput();
  void Signal(int signal);
  // Waits until the process catches the signal (its handler is installed): true then.
  bool WaitUntilCatching(int signal, std::chrono::seconds timeout = std::chrono::seconds(20));

  // Waits until the text has appeared on standard output (or error) since the last wait
  // that found it, or the timeout has passed: true when it appeared.
  bool WaitForOutput(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(20));
  bool WaitForError(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(20));
  // Sends the line, then waits for the text on standard output.
  bool Ask(const std::string& line, const std::string& text);

  // Waits for the process to end: its exit status, or -1 when it did not end in time or
  // ended by a signal.
  int Wait(std::chrono::seconds timeout = std::chrono::seconds(20));

  // Everything read so far.
  const std::string& Output() const { return output; }
  const std::string& Error() const { return error; }
  const std::string& Directory() const { return directory; }
  pid_t Pid() const { return child; }

 private:
  // Reads what has arrived, waiting at most until the deadline: false at the end of both.
  bool Pump(std::chrono::steady_clock::time_point deadline);
  bool WaitFor(const std::string& stream, size_t& from, const std::string& text, std::chrono::seconds timeout);

  pid_t child = -1;
  int input = -1, outputPipe = -1, errorPipe = -1;
  std::string output, error;
  size_t outputSeen = 0, errorSeen = 0;
  std::string directory;
  int status = -1;
  bool ended = false;
};

// The path of the bundle's executable.
std::string ProgramPath();
