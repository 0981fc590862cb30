// The console's commands: each line a person types becomes actions of the user side, and what
// the person would see then comes back as text, from the user side's read-outs. The commands
// own no program logic. Main thread only (a reader thread hands each line to the event loop).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::console {

struct Reply {
  std::string text;   // lines, each ending in "\n"; empty when there is nothing to show
  bool quit = false;  // the person asked the program to quit
};

// Carries out one line. An empty line does nothing; an unknown or malformed command changes
// nothing and says what is accepted.
Reply PerformCommand(std::string_view line);

// The command names, for completion.
std::vector<std::string> CommandNames();

}  // namespace platform::console
