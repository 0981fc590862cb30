// The subcommands of the orrendel command (switch, status, watch, auto-scan, settings, quit,
// shortcuts, computer, displays):
// the client part of the command line. Each talks to the running Orrendel; without one,
// switch, status, auto-scan and shortcuts start one of their own for the one action; displays
// asks the monitors itself, whether Orrendel runs or not. Exit statuses: 0
// done, 1 the action failed (one line on standard error says why), 2 a usage error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commandline/ComputerCommand.h"
#include "commandline/Instances.h"
#include "shortcuts/ShortcutsCommand.h"

namespace platform::commandline {

struct Subcommand {
  enum Kind { kSwitch, kStatus, kWatch, kAutoScan, kSettings, kQuit, kShortcuts, kComputer, kDisplays };
  enum Target { kPortNumber, kNextPort, kPreviousPort };  // switch N, switch next, switch previous
  enum AutoScan { kOn, kOff, kToggle };
  Kind kind = kStatus;
  std::string name;  // as typed
  Target target = kPortNumber;
  unsigned port = 0;
  bool wait = false;  // switch --wait
  bool json = false;  // status --json, watch --json
  bool follow = false;  // watch --follow
  AutoScan autoScan = kToggle;
  shortcuts::Action shortcuts = shortcuts::Action::kInstall;  // shortcuts install|remove|print
  std::optional<shortcuts::Compositor> compositor;               // shortcuts print COMPOSITOR
  ComputerEdit computer;                                         // computer N ...
};

// Whether the word names a subcommand.
bool IsSubcommand(std::string_view word);

// The subcommand of the arguments (argv[1] a word that is not an option), or a usage error:
// its line for standard error (an unknown subcommand's among them), with the usage line.
struct ParsedSubcommand {
  std::optional<Subcommand> subcommand;
  std::string error;
};
ParsedSubcommand ParseSubcommand(int argc, char* argv[]);

// The subcommands, for --help.
std::string SubcommandHelp();

// Carries the subcommand out with the instance: what it prints goes to standard output, a
// failure's line to standard error; the exit status.
int Perform(const Subcommand& subcommand, Instance& instance);

// Against the running Orrendel: the process ends with the subcommand's status. Returns only
// when none runs and the subcommand starts one of its own; its lines then keep to the standard
// error it was started with, wherever the program's diagnostics go. watch --follow waits for
// one to run and follows each Orrendel that takes the name in turn, until interrupted.
void RunAgainstRunningOne(const Subcommand& subcommand);

// With the process's own Orrendel starting (no front end): the subcommand runs on a thread of
// its own once the event loop runs, quits the program at its end, and the process exits with
// the subcommand's status.
void RunInOwnOne(const Subcommand& subcommand);

}  // namespace platform::commandline
