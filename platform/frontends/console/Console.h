// The console front end: a person drives the program from the terminal. A reader thread of
// its own reads lines (with libedit, its history and completion, when standard input is a
// terminal; plain lines otherwise, so that scripts can drive it) and hands each to the event
// loop, where the console's commands carry it out and print what the person sees. The Dock
// line is printed after every change of the Dock tile. The end of input quits, as quit does.
// Everything goes to standard output; the program's diagnostics stay on standard error.
#pragma once

namespace platform::console {

// Starts the console: it prints the Dock lines from now on, and reads once the event loop
// runs; it stops when the process exits.
void StartConsole();

}  // namespace platform::console
