// The platform's own launch options, taken from the process arguments before the program
// starts: which simulated switch is plugged in, which front end plays the person, and where
// the Dock tile image is written. --help and --version are answered here too.
#pragma once

#include <optional>
#include <string>

#include "iokit/devices/SimulatedDesk.h"

namespace platform::launch {

enum class FrontEnd { kConsole, kGtk, kNone };

struct LaunchOptions {
  devices::SwitchChoice switchChoice;
  bool realSwitches = false;  // --switch auto: the host's real switches instead of a simulated one
  FrontEnd frontEnd = FrontEnd::kNone;
  std::string dockImage;  // the PNG file for the Dock tile image; empty: none
  bool tileWindow = false;  // the desktop's tile as a window even where a tray icon could be
  std::optional<bool> autostart;  // write (true) or remove the desktop session's autostart entry
  std::string settingsFolder;  // the working directory, where "HOTKEY.CFG" is; empty: the one started in
  std::string logFile;  // the file the diagnostics go to; empty: standard error
  // The file they go to instead with the console in a terminal, unless --log chooses: there
  // standard error would run through the line being typed. Empty: as logFile says.
  std::string consoleLogFile;
  bool replace = false;  // a running Orrendel is asked to quit, and this one takes over
  bool sessionBus = true;  // one instance on the session bus, serving the D-Bus interface
};

// A simulated four-port HID switch (the host's real switches for a program installed out of its
// build tree), and the desktop when a display is set, else the console when standard input is a
// terminal. Installed, it works in the XDG settings folder, and logs to the XDG state folder when
// standard error is neither a terminal nor the journal; the console in a terminal logs there
// too, installed or not. A process on the virtual clock (a test) starts with neither switch nor
// front end: its tests plug in their own.
LaunchOptions DefaultLaunchOptions();

// What the arguments ask for: the options to start with, or an exit with its status and
// what it prints (help and version on standard output, an error on standard error).
struct ParsedArguments {
  std::optional<LaunchOptions> options;
  int exitStatus = 0;
  std::string output;
  std::string error;
};
ParsedArguments ParseLaunchOptions(int argc, char* argv[], const LaunchOptions& defaults);

// Starts what the options ask for: sends the diagnostics to the log and enters the settings
// folder (one line and exit 1 when either cannot be made), plugs in the switch or starts the provider of real
// switches, starts writing the Dock tile image, starts the front end.
void StartLaunchOptions(const LaunchOptions& options);

// The computers' file beside "HOTKEY.CFG": in the settings folder, or the working directory
// when there is none (a start from the build tree), as an absolute path.
std::string ComputersFilePath(const std::string& settingsFolder);

// The same in two steps: first what may fail without touching a switch (the autostart entry, the
// log and the settings folder, the desktop module and its display; one line and exit 1 when one
// cannot be had), then the rest.
struct PreparedStart {
  std::string dockImage, logFile;  // absolute
  bool waylandSession = false;
};
PreparedStart PrepareStart(const LaunchOptions& options);
void StartPrepared(const LaunchOptions& options, const PreparedStart& prepared);

// The one call at the top of main. Parses the arguments with the defaults and starts them;
// help, version and errors are printed and the process exits (0 or 2) with nothing started.
// A subcommand (orrendel switch 2) talks to the running Orrendel and exits, or starts this
// one without a front end for its one action, its diagnostics in the XDG state folder's log. Otherwise this process takes the name on the
// session bus before anything starts: while another one owns it, that one is asked to show
// its settings (or, with --replace, to quit) and this one exits.
void TakeLaunchOptions(int argc, char* argv[]);

}  // namespace platform::launch
