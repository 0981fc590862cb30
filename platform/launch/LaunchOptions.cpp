#include "launch/LaunchOptions.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <utility>

#include "carbon/UserSide.h"
#include "commandline/Subcommands.h"
#include "computers/CommandHooks.h"
#include "computers/Computers.h"
#include "computers/ComputersMonitors.h"
#include "control/Control.h"
#include "system/SwitchSource.h"
#include "glib/GLibLoop.h"
#include "corefoundation/CFBundle.h"
#include "corefoundation/CFString.h"
#include "corefoundation/CFURL.h"
#include "frontends/console/Console.h"
#include "frontends/dbus/Service.h"
#include "iokit/linux/LinuxDevices.h"
#include "launch/Autostart.h"
#include "launch/DesktopModule.h"
#include "frontends/portal/GlobalShortcuts.h"
#include "displays/Libddcutil.h"
#include "displays/MonitorSwitching.h"
#include "session/LoginSession.h"
#include "launch/DockImageFile.h"
#include "launch/Journal.h"
#include "launch/LogFile.h"
#include "launch/XdgPlaces.h"
#include "shortcuts/GnomeShortcutsInStep.h"
#include "system/Clock.h"

namespace platform::launch {
namespace {

constexpr int kUsageError = 2;

const char kAccepted[] =
    "--switch, --front-end, --tile-window, --autostart, --dock-image, --config-dir, --log, --replace, --list-devices, "
    "--help, --version";

const char kHelp[] =
    "Usage: Orrendel [OPTION]...\n"
    "Drives a USB KVM switch from this computer: its ports, its options and the hot keys.\n"
    "\n"
    "  --switch auto | hid[:PORTS] | usb[:PORTS] | none\n"
    "      drive the real switches plugged into this computer (auto), or plug in a simulated\n"
    "      HID switch (2 to 4 ports) or USB vendor-protocol switch (2 or 4 ports) at start,\n"
    "      or none; default hid:4, auto for an installed program\n"
    "  --front-end gtk | console | none\n"
    "      the desktop (the tile, the settings window, hot keys from any application), this\n"
    "      terminal (type help there), or no front end until SIGINT or SIGTERM; default gtk\n"
    "      when a display is set, else console when standard input is a terminal\n"
    "  --tile-window\n"
    "      show the desktop's tile in a window even where the panel has a tray for it\n"
    "  --autostart on | off\n"
    "      start Orrendel (or no longer) when you log in to the desktop, and exit\n"
    "  --dock-image FILE.png\n"
    "      write the Dock tile image to FILE.png each time it changes\n"
    "  --config-dir DIR\n"
    "      keep the settings (HOTKEY.CFG) in DIR, made when missing; default\n"
    "      $XDG_CONFIG_HOME/orrendel for an installed program, else the working directory\n"
    "  --log FILE | -\n"
    "      write the diagnostics to FILE (set aside as FILE.1 at 1 MiB), or - to standard\n"
    "      error; default $XDG_STATE_HOME/orrendel/orrendel.log for the console in a\n"
    "      terminal and for an installed program whose standard error is neither a\n"
    "      terminal nor the journal, else standard error\n"
    "  --replace  ask the Orrendel that runs already to quit, and take over from it\n"
    "  --list-devices  list the supported switches plugged in, whether they can be opened, and exit\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

ParsedArguments Exit(int status, std::string output, std::string error) {
  return ParsedArguments{std::nullopt, status, std::move(output), std::move(error)};
}

// A usage error's line, in the person's language.
ParsedArguments UsageError(const std::string& message) {
  return Exit(kUsageError, "", bundle::LocalizedText("orrendel: %s", {message}) + "\n");
}

// What --switch accepts, for its messages.
std::string SwitchChoices() {
  return bundle::LocalizedText(std::string("auto, ") + devices::kSwitchChoices);
}

// This executable's path; empty when it cannot be read.
std::filesystem::path Executable() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : executable;
}

// A program runs from its build tree (make run) or installed somewhere else.
bool IsInstalled() {
  const std::filesystem::path executable = Executable();
  if (executable.empty()) return false;
  std::string relative = executable.lexically_relative(ORRENDEL_BUILD_DIR).string();
  return relative.empty() || relative.starts_with("..");
}

// This executable, for the autostart entry: the path the session can start it by.
std::string ExecutablePath() {
  const std::filesystem::path executable = Executable();
  return executable.empty() ? std::string("orrendel") : executable.string();
}

// The application's icon in the main bundle, for the desktop's tile before the program sets one.
std::string ApplicationIcon() {
  std::string path;
  if (CFURLRef url = CFBundleCopyResourceURL(CFBundleGetMainBundle(), CFSTR("Orrendel"), CFSTR("png"), nullptr)) {
    if (CFStringRef text = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle)) {
      path = cf::ToUTF8(text);
      CFRelease(text);
    }
    CFRelease(url);
  }
  return path;
}

// The log in the XDG state folder, for diagnostics that have no place of their own; none when
// standard error is the journal, which keeps them.
std::string StateFolderLog() { return StandardErrorIsTheJournal() ? "" : xdg::StateFolder() + "/orrendel.log"; }

// "-" alone is a value (standard error for --log); "-x" and "--name" are options.
bool LooksLikeAnOption(std::string_view argument) { return argument.size() > 1 && argument.starts_with("-"); }

void Fail(const std::string& problem) {
  std::fprintf(stderr, "Orrendel: %s\n", problem.c_str());
  std::exit(1);
}

// The log first, so that what entering the settings folder says is in it.
void EnterPlaces(const LaunchOptions& options, const std::string& logFile) {
  std::string problem;
  if (!logFile.empty() && !StartLogFile(logFile, problem)) Fail(problem);
  if (!options.settingsFolder.empty() && !xdg::EnterSettingsFolder(options.settingsFolder, problem)) Fail(problem);
}

}  // namespace

LaunchOptions DefaultLaunchOptions() {
  LaunchOptions options;
  if (clock::IsVirtual()) {
    options.sessionBus = false;
    return options;
  }
  if (IsInstalled()) {
    options.realSwitches = true;
    options.settingsFolder = xdg::ConfigFolder();
    if (!isatty(STDERR_FILENO)) options.logFile = StateFolderLog();
  } else {
    options.switchChoice = {devices::SwitchChoice::kHID, 4};
  }
  const char* display = std::getenv("DISPLAY");
  const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
  if ((display && *display) || (waylandDisplay && *waylandDisplay)) {
    options.frontEnd = FrontEnd::kGtk;
  } else {
    options.frontEnd = isatty(STDIN_FILENO) ? FrontEnd::kConsole : FrontEnd::kNone;
  }
  if (isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) options.consoleLogFile = StateFolderLog();
  return options;
}

ParsedArguments ParseLaunchOptions(int argc, char* argv[], const LaunchOptions& defaults) {
  LaunchOptions options = defaults;
  bool help = false;
  bool logChosen = false;
  for (int index = 1; index < argc; ++index) {
    std::string_view argument = argv[index];
    if (argument == "--help") {
      help = true;
      continue;
    }
    if (argument == "--version") return Exit(0, "Orrendel " ORRENDEL_VERSION "\n", "");
    if (argument == "--tile-window") {
      options.tileWindow = true;
      continue;
    }
    if (argument == "--replace") {
      options.replace = true;
      continue;
    }
    // --name value, or --name=value.
    std::string_view name = argument.substr(0, argument.find('='));
    // The next argument is no value when it is an option itself ("--log --front-end none");
    // such a value is given with '=' ("--log=--odd-name").
    std::optional<std::string_view> value;
    if (name.size() < argument.size()) {
      value = argument.substr(name.size() + 1);
    } else if (index + 1 < argc && !LooksLikeAnOption(argv[index + 1])) {
      value = argv[index + 1];
    }
    const bool valueIsNext = name.size() == argument.size();
    if (name == "--switch") {
      if (!value) return UsageError(bundle::LocalizedText("--switch needs a value: %s", {SwitchChoices()}));
      options.realSwitches = *value == "auto";
      auto choice = options.realSwitches ? devices::SwitchChoice{} : devices::ParseSwitchChoice(*value);
      if (!choice)
        return UsageError(bundle::LocalizedText("--switch '%s' is not accepted: %s", {*value, SwitchChoices()}));
      options.switchChoice = *choice;
    } else if (name == "--front-end") {
      if (!value) return UsageError(bundle::LocalizedText("--front-end needs a value: gtk, console or none"));
      if (*value == "gtk") {
        options.frontEnd = FrontEnd::kGtk;
      } else if (*value == "console") {
        options.frontEnd = FrontEnd::kConsole;
      } else if (*value == "none") {
        options.frontEnd = FrontEnd::kNone;
      } else {
        return UsageError(bundle::LocalizedText("--front-end '%s' is not accepted: gtk, console or none", {*value}));
      }
    } else if (name == "--autostart") {
      if (!value) return UsageError(bundle::LocalizedText("--autostart needs a value: on or off"));
      if (*value != "on" && *value != "off")
        return UsageError(bundle::LocalizedText("--autostart '%s' is not accepted: on or off", {*value}));
      options.autostart = *value == "on";
    } else if (name == "--dock-image") {
      if (!value) return UsageError(bundle::LocalizedText("--dock-image needs a value: the PNG file to write"));
      if (auto problem = DockImageFileProblem(std::string(*value))) return UsageError(*problem);
      options.dockImage = *value;
    } else if (name == "--config-dir") {
      if (!value || value->empty())
        return UsageError(bundle::LocalizedText("--config-dir needs a value: the folder for the settings"));
      options.settingsFolder = *value;
    } else if (name == "--log") {
      if (!value || value->empty())
        return UsageError(
            bundle::LocalizedText("--log needs a value: the file for the diagnostics, or - for standard error"));
      options.logFile = *value == "-" ? std::string() : std::string(*value);
      logChosen = true;
    } else if (argument == "--list-devices") {
      return Exit(0, linux_devices::DeviceListing(), "");
    } else if (argument.starts_with("-")) {
      return UsageError(bundle::LocalizedText("unknown option '%s'; accepted: %s", {argument, kAccepted}));
    } else {
      return UsageError(bundle::LocalizedText("unexpected argument '%s'; accepted: %s", {argument, kAccepted}));
    }
    if (valueIsNext) ++index;
  }
  if (help) return Exit(0, bundle::LocalizedText(kHelp) + "\n" + commandline::SubcommandHelp(), "");
  if (!logChosen && options.frontEnd == FrontEnd::kConsole && !options.consoleLogFile.empty())
    options.logFile = options.consoleLogFile;
  return ParsedArguments{options, 0, "", ""};
}

namespace {

// --autostart: the entry written or removed, one line saying what was done, and the process
// ends there: the running Orrendel, if any, is the one the person has.
[[noreturn]] void SetAutostartAndExit(bool on) {
  std::string problem;
  const std::string entry = AutostartEntryPath();
  switch (SetAutostart(on, ExecutablePath(), problem)) {
    case AutostartChange::kWritten:
      std::printf("Orrendel will start when you log in (%s)\n", entry.c_str());
      std::exit(0);
    case AutostartChange::kRemoved:
      std::printf("Orrendel will no longer start when you log in (%s removed)\n", entry.c_str());
      std::exit(0);
    case AutostartChange::kNothingToRemove:
      std::printf("Orrendel was not set to start when you log in; nothing to remove\n");
      std::exit(0);
    case AutostartChange::kFailed:
      break;
  }
  std::fprintf(stderr, "orrendel: --autostart: %s\n", problem.c_str());
  std::exit(1);
}

// The computers' commands run each time the switch has settled on another port (not for the port
// it is on when first seen). The state is followed only once the file has a command, so that a
// start without one reads no more of the desktop than before.
void RunCommandsWhenSettled() {
  static unsigned lastSettled = 0;
  control::OnStateChange([](const std::vector<control::Part>& changed) {
    if (std::find(changed.begin(), changed.end(), control::Part::kSettledPort) == changed.end()) return;
    const unsigned port = control::State().settledPort;
    if (port == 0 || port == lastSettled) return;
    const unsigned previous = std::exchange(lastSettled, port);
    const SwitchSource source = TakeSwitchSource(port);
    if (previous != 0) computers::RunCommandsForSettled({port, previous, source});
  });
  const auto startWhenNeeded = [] {
    const computers::Computers& now = computers::CurrentComputers();
    bool anyCommand = !now.anyPortCommand.empty();
    for (const auto& [port, computer] : now.ports) anyCommand = anyCommand || !computer.command.empty();
    if (anyCommand) control::Start();
  };
  computers::OnComputersChange(startWhenNeeded);
  startWhenNeeded();
}

void StartRealSwitchesAndImage(const LaunchOptions& options, const std::string& dockImage) {
  if (options.realSwitches) linux_devices::Start();  // a failure is told on standard error
  if (!dockImage.empty()) StartDockImageFile(dockImage);
}

}  // namespace

PreparedStart PrepareStart(const LaunchOptions& options) {
  if (options.autostart) SetAutostartAndExit(*options.autostart);
  // Named from the folder it was started in, which the settings folder may replace.
  const std::string dockImage = options.dockImage.empty() ? "" : std::filesystem::absolute(options.dockImage).string();
  const std::string logFile =
      options.logFile.empty() ? "" : std::filesystem::absolute(options.logFile).lexically_normal().string();
  EnterPlaces(options, logFile);
  user::SetWindowsReachAPerson(options.frontEnd != FrontEnd::kNone);
  // The switches are there before the front end, which takes them as found at start, not as
  // news; the real ones (and the tile's image file) only once the running one a --replace takes
  // over from has let them go.
  devices::desk::PlugInNew(options.switchChoice);
  if (!options.replace) StartRealSwitchesAndImage(options, dockImage);
  // Where no client may grab keys, the desktop's shortcuts service stands for the X key grabs.
  const bool waylandSession = portal::InWaylandSession();
  if (options.frontEnd == FrontEnd::kGtk) {
    if (!StartDesktopModule({ApplicationIcon(), options.tileWindow, !waylandSession, xdg::StateFolder()})) {
      std::fprintf(stderr, "Orrendel: --front-end gtk: cannot open the display (WAYLAND_DISPLAY '%s', DISPLAY '%s')\n",
                   std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "",
                   std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
      std::exit(1);
    }
  }
  return {dockImage, logFile, waylandSession};
}

std::string ComputersFilePath(const std::string& settingsFolder) {
  const std::filesystem::path folder =
      settingsFolder.empty() ? std::filesystem::current_path() : std::filesystem::path(settingsFolder);
  return std::filesystem::absolute(folder / computers::kFileName).lexically_normal().string();
}

void StartLaunchOptions(const LaunchOptions& options) { StartPrepared(options, PrepareStart(options)); }

void StartPrepared(const LaunchOptions& options, const PreparedStart& prepared) {
  const auto& [dockImage, logFile, waylandSession] = prepared;
  if (options.replace) StartRealSwitchesAndImage(options, dockImage);
  if (waylandSession) portal::StartGlobalShortcuts();
  session::FollowLoginSession();
  displays::StartMonitorSwitching(displays::LoadLibddcutil);
  // The settings folder is the working directory by now.
  glib::RunGLibInEventLoop();
  computers::FollowComputersFile(ComputersFilePath(""));
  RunCommandsWhenSettled();
  computers::SwitchTheComputersMonitors();
  if (options.frontEnd == FrontEnd::kConsole) {
    reinterpret_cast<console::StartConsoleEntry*>(FrontEndModuleEntry(
        "Console.so", console::kStartConsoleEntry, "--front-end console: cannot load the console"))(logFile);
  }
}

namespace {

// orrendel SUBCOMMAND: the running one does it, else one of the subcommand's own, started as
// a normal start would be (the same switches) but with no front end and not on the bus. Its
// diagnostics go to the log, as an installed Orrendel's started from the menu do: the
// terminal the subcommand was typed in gets the subcommand's own lines only.
void TakeSubcommand(int argc, char* argv[]) {
  const commandline::ParsedSubcommand parsed = commandline::ParseSubcommand(argc, argv);
  if (!parsed.subcommand) {
    std::fputs(parsed.error.c_str(), stderr);
    std::exit(kUsageError);
  }
  // The computers' file is edited where the running one reads it, which follows it.
  if (parsed.subcommand->kind == commandline::Subcommand::kComputer) {
    const LaunchOptions options = DefaultLaunchOptions();
    std::string problem;
    if (!options.settingsFolder.empty() && !xdg::MakeFolder(options.settingsFolder, problem)) Fail(problem);
    std::exit(commandline::PerformComputerEdit(parsed.subcommand->computer, ComputersFilePath(options.settingsFolder)));
  }
  commandline::RunAgainstRunningOne(*parsed.subcommand);
  LaunchOptions own = DefaultLaunchOptions();
  own.frontEnd = FrontEnd::kNone;
  own.logFile = StateFolderLog();
  StartLaunchOptions(own);
  commandline::RunInOwnOne(*parsed.subcommand);
}

}  // namespace

void TakeLaunchOptions(int argc, char* argv[]) {
  // A file-size limit fails a write, which says so, rather than ending Orrendel (and leaving
  // the temporary file it was writing).
  std::signal(SIGXFSZ, SIG_IGN);
  // A first word that is not an option is a subcommand, known or not (a typo gets the usage).
  if (argc > 1 && !std::string_view(argv[1]).starts_with("-")) return TakeSubcommand(argc, argv);
  const ParsedArguments parsed = ParseLaunchOptions(argc, argv, DefaultLaunchOptions());
  if (!parsed.options) {
    std::fputs(parsed.output.c_str(), stdout);
    std::fputs(parsed.error.c_str(), stderr);
    std::exit(parsed.exitStatus);
  }
  // --autostart only writes or removes the entry and exits: no Orrendel starts.
  // The desktop's own shortcuts follow the hot keys of this Orrendel (not of a subcommand's own).
  const auto keepShortcutsInStep = [] {
    if (portal::InWaylandSession()) shortcuts::gnome::KeepInStep(xdg::StateFolder());
  };
  if (!parsed.options->sessionBus || parsed.options->autostart) {
    StartLaunchOptions(*parsed.options);
    return keepShortcutsInStep();
  }
  // --replace first makes sure of what this start needs (the folders, the log, the display), so
  // that a start that would fail leaves the running one as it is; the switch is taken only once
  // the running one has let it go.
  std::optional<PreparedStart> prepared;
  if (parsed.options->replace) prepared = PrepareStart(*parsed.options);
  const dbus::Taken taken = dbus::TakeTheName(parsed.options->replace);
  if (taken == dbus::Taken::kHandedOver) std::exit(0);
  if (taken == dbus::Taken::kFailed) std::exit(1);
  StartPrepared(*parsed.options, prepared ? *prepared : PrepareStart(*parsed.options));
  keepShortcutsInStep();
  dbus::Serve(taken);
}

}  // namespace platform::launch
