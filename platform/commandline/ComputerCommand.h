// orrendel computer N ...: the computers' file edited from the command line. Each edit writes
// the file new beside the old one and puts it in place (the person's comments and the other
// groups kept); the running Orrendel follows the file and takes the change at once, so no call
// to it is needed, and the edit works whether or not one runs.
//   computer N name TEXT | name clear
//   computer N display MATCH INPUT | display clear   (MATCH manufacturer=, model= or serial=)
//   computer N run [--] CMD ARGS... | run clear       (N may be "any": the command for any port)
//   computer N clear
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "displays/MonitorInputs.h"

namespace platform::commandline {

struct ComputerEdit {
  enum Action { kName, kDisplay, kRun, kClearName, kClearDisplays, kClearRun, kClear };
  Action action = kClear;
  unsigned port = 0;  // 0 for any port (the general command)
  std::string name;
  displays::MonitorInput monitor;
  std::vector<std::string> command;
};

// The edit of the words after "computer", or the usage error's line.
struct ParsedComputerEdit {
  std::optional<ComputerEdit> edit;
  std::string error;
};
ParsedComputerEdit ParseComputerEdit(const std::vector<std::string>& words);

// Makes the edit in the computers' file at the path: 0 done, 1 with the line on standard error
// when the file is refused or cannot be written.
int PerformComputerEdit(const ComputerEdit& edit, const std::string& path);

}  // namespace platform::commandline
