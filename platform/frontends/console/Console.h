// The console front end: a person drives the program from the terminal. A reader thread of
// its own reads lines (with libedit, its history and completion, when standard input is a
// terminal; plain lines otherwise, so that scripts can drive it) and hands each to the event
// loop, where the console's commands carry it out and print what the person sees. The Dock
// line is printed after every change of the Dock tile. The end of input quits, as quit does.
// Everything goes to standard output. The program's diagnostics go to standard error or to a
// log (by default in a terminal, so that they do not run through the line being typed); the
// greeting names the log. It is a module of the bundle, Contents/PlugIns/Console.so, loaded
// only when the console starts: the other starts load none of libedit and the terminal
// libraries behind it. The module calls the program module's own platform code.
#pragma once

#include <string>

namespace platform::console {

// Starts the console: it prints the Dock lines from now on, and reads once the event loop
// runs; it stops when the process exits. `logFile` is where the diagnostics go (empty:
// standard error), named under the greeting in a terminal.
void StartConsole(const std::string& logFile);

// The module's one entry, StartConsole by its unmangled name.
using StartConsoleEntry = void(const std::string& logFile);
inline constexpr char kStartConsoleEntry[] = "OrrendelStartConsole";

}  // namespace platform::console
