/*
 * Checks how command-line arguments become launch options, a text for standard output or an error
 * line with an exit status. Most tests go through Parse, which builds an argv and hands it to
 * ParseLaunchOptions with fixed defaults, so an expected value doesn't depend on the process the
 * tests run in. Two tables drive the accepted and refused arguments, and both take their test
 * names from NameOf. The tests near the end call DefaultLaunchOptions and TakeLaunchOptions
 * directly, the second of which exits the process on an error and otherwise acts on the simulated
 * desk.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "iokit/devices/SimulatedDesk.h"
#include "launch/LaunchOptions.h"

namespace launch = platform::launch;
using platform::devices::SwitchChoice;

namespace {

// The tail of the messages about --switch. RefusedArguments compares the whole line, so a change
// to this wording has to be made in the parser as well.
const char kChoices[] = "auto, hid[:PORTS] (2 to 4 ports), usb[:PORTS] (2 or 4 ports) or none";
// Compared word for word and in this order at the end of the errors for unknown options and stray
// arguments, so a new option in the parser's list has to be added here too.
const char kAccepted[] =
    "accepted: --switch, --front-end, --tile-window, --autostart, --dock-image, --config-dir, --log, --replace, --list-devices, --help, --version";

// Set apart from the parser's own fallbacks: a simulated HID switch with 4 ports and the console.
// A test that expects another switch or front end therefore proves that the argument took effect.
// The other members keep their initial values.
launch::LaunchOptions Defaults() {
  launch::LaunchOptions defaults;
  defaults.switchChoice = {SwitchChoice::kHID, 4};
  defaults.frontEnd = launch::FrontEnd::kConsole;
  return defaults;
}

// Takes the arguments by value because argv needs writable char pointers, which point into these
// strings and stay valid until the call returns.
launch::ParsedArguments Parse(std::vector<std::string> arguments, const launch::LaunchOptions& defaults = Defaults()) {
  std::vector<char*> argv = {const_cast<char*>("Orrendel")};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  // The null pointer ends argv as for main and isn't counted: {"--switch", "usb"} gives four
  // entries with the program name and the null, and a count of 3.
  argv.push_back(nullptr);
  return launch::ParseLaunchOptions(static_cast<int>(argv.size() - 1), argv.data(), defaults);
}

// A test name from the arguments: "switch_hid_2".
template <typename Case>
std::string NameOf(const testing::TestParamInfo<Case>& info) {
  // Characters other than letters and digits become '_', as a test name may not hold them:
  // {"--switch", "hid:2"} gives "__switch_hid_2", and at index 2 the full name is
  // "2___switch_hid_2".
  std::string name;
  for (const std::string& argument : info.param.arguments)
    for (char c : (name.empty() ? "" : "_") + argument) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  // The index keeps names unique, which gtest requires: "--switch=hid:3" and "--switch", "hid:3"
  // would otherwise both give "__switch_hid_3".
  return std::to_string(info.index) + "_" + (name.empty() ? "none" : name);
}

// One row of arguments with the values expected after parsing. A member the arguments don't touch
// is expected at its value from Defaults, so a row also shows that an option leaves the others
// alone.
struct Accepted {
  std::vector<std::string> arguments;
  SwitchChoice switchChoice;
  launch::FrontEnd frontEnd;
  std::string dockImage;
};

class AcceptedOptions : public testing::TestWithParam<Accepted> {};

TEST_P(AcceptedOptions, GiveTheOptionsToStartWith) {
  const Accepted& c = GetParam();
  const launch::ParsedArguments parsed = Parse(c.arguments);
  // Has to stop the test on failure, since the lines below read through options.
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->switchChoice, c.switchChoice);
  EXPECT_EQ(parsed.options->frontEnd, c.frontEnd);
  EXPECT_EQ(parsed.options->dockImage, c.dockImage);
  // Joined so that one check covers both: accepted arguments print nothing on either stream.
  EXPECT_EQ(parsed.output + parsed.error, "");
}

constexpr SwitchChoice kHID4{SwitchChoice::kHID, 4};
constexpr auto kConsole = launch::FrontEnd::kConsole;
constexpr auto kNoFrontEnd = launch::FrontEnd::kNone;

// Covers values given as the next argument and after '=', and the port count left out, where usb
// means 4. With "usb:2" followed by "hid:2" the last one holds. The row with /tmp/tile.png counts
// on /tmp being a directory that can be written to, as a dock image in a folder that can't be is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Arguments, AcceptedOptions,
    testing::Values(Accepted{{}, kHID4, kConsole, ""}, Accepted{{"--switch", "hid"}, kHID4, kConsole, ""},
                    Accepted{{"--switch", "hid:2"}, {SwitchChoice::kHID, 2}, kConsole, ""},
                    Accepted{{"--switch=hid:3"}, {SwitchChoice::kHID, 3}, kConsole, ""},
                    Accepted{{"--switch", "usb"}, {SwitchChoice::kUSB, 4}, kConsole, ""},
                    Accepted{{"--switch", "usb:2"}, {SwitchChoice::kUSB, 2}, kConsole, ""},
                    Accepted{{"--switch", "none"}, {SwitchChoice::kNone, 4}, kConsole, ""},
                    Accepted{{"--front-end", "none"}, kHID4, kNoFrontEnd, ""},
                    Accepted{{"--front-end=console"}, kHID4, kConsole, ""},
                    Accepted{{"--dock-image", "tile.png"}, kHID4, kConsole, "tile.png"},
                    Accepted{{"--switch", "usb:2", "--switch", "hid:2"}, {SwitchChoice::kHID, 2}, kConsole, ""},
                    Accepted{{"--front-end", "none", "--switch", "none", "--dock-image=/tmp/tile.png"},
                             {SwitchChoice::kNone, 4},
                             kNoFrontEnd,
                             "/tmp/tile.png"}),
    NameOf<Accepted>);

// The autostart option has three states: on, off and not given.
TEST(LaunchOptions, TheDesktopsOptions) {
  const launch::ParsedArguments desktop = Parse({"--front-end", "gtk", "--tile-window", "--autostart", "off"});
  ASSERT_TRUE(desktop.options) << desktop.error;
  EXPECT_EQ(desktop.options->frontEnd, launch::FrontEnd::kGtk);
  EXPECT_TRUE(desktop.options->tileWindow);
  // An empty optional doesn't compare equal to false, so this also fails if "off" were treated as
  // not given.
  EXPECT_EQ(desktop.options->autostart, false);

  const launch::ParsedArguments on = Parse({"--autostart=on", "--switch", "usb"});
  ASSERT_TRUE(on.options) << on.error;
  EXPECT_EQ(on.options->autostart, true);
  EXPECT_FALSE(on.options->tileWindow);
  EXPECT_EQ(on.options->switchChoice, (SwitchChoice{SwitchChoice::kUSB, 4}));
  EXPECT_EQ(Parse({}).options->autostart, std::nullopt) << "the entry left as it is";
}

// The error is kept without the "orrendel: " in front and the line end, which the test adds to
// each row.
struct Refused {
  std::vector<std::string> arguments;
  std::string error;
};

class RefusedArguments : public testing::TestWithParam<Refused> {};

// A refusal leaves options empty, so a caller can't start with half-parsed arguments, and nothing
// goes to standard output.
TEST_P(RefusedArguments, ExitWithStatus2AndOneLineNamingTheOption) {
  const launch::ParsedArguments parsed = Parse(GetParam().arguments);
  EXPECT_FALSE(parsed.options);
  EXPECT_EQ(parsed.exitStatus, 2);
  EXPECT_EQ(parsed.output, "");
  EXPECT_EQ(parsed.error, "orrendel: " + GetParam().error + "\n");
}

// An argument that starts with '-' isn't taken as the value of the option before it: "--log",
// "--front-end", "none" is a --log without a value. An empty value after '=' is refused too, for
// --dock-image with a message of its own. Port counts depend on the kind, so 3 is refused for usb
// but accepted for hid. The last row shows that --help doesn't end the parsing: an unknown option
// after it still wins.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RefusedArguments,
    testing::Values(Refused{{"--bogus"}, "unknown option '--bogus'; " + std::string(kAccepted)},
                    Refused{{"-x"}, "unknown option '-x'; " + std::string(kAccepted)},
                    Refused{{"stray"}, "unexpected argument 'stray'; " + std::string(kAccepted)},
                    Refused{{"--switch"}, "--switch needs a value: " + std::string(kChoices)},
                    Refused{{"--switch", "hid:5"}, "--switch 'hid:5' is not accepted: " + std::string(kChoices)},
                    Refused{{"--switch", "hid:1"}, "--switch 'hid:1' is not accepted: " + std::string(kChoices)},
                    Refused{{"--switch", "usb:3"}, "--switch 'usb:3' is not accepted: " + std::string(kChoices)},
                    Refused{{"--switch", "hid:"}, "--switch 'hid:' is not accepted: " + std::string(kChoices)},
                    Refused{{"--switch", "hid:4x"}, "--switch 'hid:4x' is not accepted: " + std::string(kChoices)},
                    Refused{{"--switch=serial"}, "--switch 'serial' is not accepted: " + std::string(kChoices)},
                    Refused{{"--front-end", "gui"}, "--front-end 'gui' is not accepted: gtk, console or none"},
                    Refused{{"--front-end"}, "--front-end needs a value: gtk, console or none"},
                    Refused{{"--autostart"}, "--autostart needs a value: on or off"},
                    Refused{{"--autostart", "yes"}, "--autostart 'yes' is not accepted: on or off"},
                    Refused{{"--autostart=maybe"}, "--autostart 'maybe' is not accepted: on or off"},
                    Refused{{"--autostart", "--replace"}, "--autostart needs a value: on or off"},
                    Refused{{"--dock-image"}, "--dock-image needs a value: the PNG file to write"},
                    Refused{{"--dock-image="}, "--dock-image needs a file name"},
                    Refused{{"--dock-image", "/no/such/directory/tile.png"},
                            "--dock-image '/no/such/directory/tile.png': '/no/such/directory' is not a directory this "
                            "program can write to"},
                    Refused{{"--config-dir"}, "--config-dir needs a value: the folder for the settings"},
                    Refused{{"--config-dir="}, "--config-dir needs a value: the folder for the settings"},
                    Refused{{"--log"}, "--log needs a value: the file for the diagnostics, or - for standard error"},
                    Refused{{"--log="}, "--log needs a value: the file for the diagnostics, or - for standard error"},
                    Refused{{"--log", "--front-end", "none"},
                            "--log needs a value: the file for the diagnostics, or - for standard error"},
                    Refused{{"--config-dir", "-x"}, "--config-dir needs a value: the folder for the settings"},
                    Refused{{"--switch", "--front-end=none"}, "--switch needs a value: " + std::string(kChoices)},
                    Refused{{"--help", "--bogus"}, "unknown option '--bogus'; " + std::string(kAccepted)}),
    NameOf<Refused>);

// Both leave options empty just as an error does, so the exit status and the text in output are
// what tell them from a refusal.
TEST(LaunchOptions, HelpAndVersionAnswerOnStandardOutputAndExit0) {
  const launch::ParsedArguments help = Parse({"--switch", "usb", "--help"});
  EXPECT_FALSE(help.options);
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_TRUE(help.output.starts_with("Usage: Orrendel [OPTION]...\n")) << help.output;
  for (const char* option : {"--switch", "--front-end", "--tile-window", "--autostart", "--dock-image",
                             "--config-dir", "--log", "--list-devices", "--help", "--version"})
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  EXPECT_EQ(help.error, "");

  const launch::ParsedArguments version = Parse({"--version"});
  EXPECT_FALSE(version.options);
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.output, "Orrendel " ORRENDEL_VERSION "\n");
}

// The real switches are a flag beside switchChoice, and "auto" has to set both: the flag on and
// the simulated kind to none. A later simulated choice has to clear the flag again, or both would
// be in force.
TEST(LaunchOptions, SwitchAutoTakesTheRealSwitchesInsteadOfASimulatedOne) {
  const launch::ParsedArguments parsed = Parse({"--switch", "auto"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_TRUE(parsed.options->realSwitches);
  EXPECT_EQ(parsed.options->switchChoice.kind, SwitchChoice::kNone);
  const launch::ParsedArguments later = Parse({"--switch=auto", "--switch", "usb"});
  ASSERT_TRUE(later.options);
  EXPECT_FALSE(later.options->realSwitches) << "the last choice holds";
  EXPECT_EQ(later.options->switchChoice, (SwitchChoice{SwitchChoice::kUSB, 4}));
  EXPECT_FALSE(Parse({}).options->realSwitches) << "the defaults' choice, a simulated switch";
}

// An empty logFile stands for standard error, so "-" is turned into an empty string and isn't kept
// as a file name.
TEST(LaunchOptions, ConfigDirAndLogNameTheSettingsFolderAndTheLogOrStandardError) {
  const launch::ParsedArguments none = Parse({});
  ASSERT_TRUE(none.options);
  EXPECT_EQ(none.options->settingsFolder, "") << "the working directory it was started in";
  EXPECT_EQ(none.options->logFile, "") << "standard error";
  const launch::ParsedArguments chosen = Parse({"--config-dir", "conf", "--log=state/o.log"});
  ASSERT_TRUE(chosen.options) << chosen.error;
  EXPECT_EQ(chosen.options->settingsFolder, "conf");
  EXPECT_EQ(chosen.options->logFile, "state/o.log");
  const launch::ParsedArguments kept = Parse({"--log", "o.log", "--log", "-"});
  ASSERT_TRUE(kept.options) << kept.error;
  EXPECT_EQ(kept.options->logFile, "") << "- keeps standard error";
  // After '=' the value is unambiguous, so it may start with dashes, which is refused when it is
  // given as a separate argument.
  const launch::ParsedArguments odd = Parse({"--log=--odd.log", "--front-end", "none"});
  ASSERT_TRUE(odd.options) << odd.error;
  EXPECT_EQ(odd.options->logFile, "--odd.log") << "a value like an option, given with '='";
}

// In a terminal the console's diagnostics would run through the line being typed: they go to
// the log the defaults name for it, unless --log chooses.
TEST(LaunchOptions, TheConsoleInATerminalLogsUnlessLogChooses) {
  // The parser puts consoleLogFile into logFile when the resulting front end is the console and
  // --log is absent. Since "--log -" also gives an empty logFile, the choice can't rest on logFile
  // being empty: "o.log" followed by "-" has to end at standard error, not at the console's log.
  launch::LaunchOptions defaults = Defaults();
  defaults.consoleLogFile = "/state/orrendel/orrendel.log";
  struct {
    std::vector<std::string> arguments;
    std::string logFile;
  } const cases[] = {
      {{}, "/state/orrendel/orrendel.log"},
      {{"--front-end", "console"}, "/state/orrendel/orrendel.log"},
      {{"--log", "-"}, ""},
      {{"--log=o.log"}, "o.log"},
      {{"--log", "o.log", "--log", "-"}, ""},
      {{"--front-end", "none"}, ""},
  };
  for (const auto& c : cases) {
    const launch::ParsedArguments parsed = Parse(c.arguments, defaults);
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->logFile, c.logFile) << testing::PrintToString(c.arguments);
  }
  // Both logs are set now, so this shows that consoleLogFile doesn't displace logFile when the
  // front end isn't the console.
  defaults.logFile = "/state/installed.log";
  EXPECT_EQ(Parse({"--front-end", "none"}, defaults).options->logFile, "/state/installed.log")
      << "without the console, the defaults' own log";
}

// Listing looks at the machine itself, so the expected text holds where no supported switch is
// plugged in.
TEST(LaunchOptions, ListDevicesListsTheSwitchesPluggedInAndExits0) {
  const launch::ParsedArguments listed = Parse({"--list-devices"});
  EXPECT_FALSE(listed.options);
  EXPECT_EQ(listed.exitStatus, 0);
  EXPECT_EQ(listed.output, "No supported switch found.\n") << "this machine has none";
  EXPECT_EQ(listed.error, "");
}

// Unlike Defaults above, these are the values the program itself would use, here as they come out
// inside a test process.
TEST(LaunchOptions, ATestProcessStartsWithNoSwitchAndNoFrontEnd) {
  const launch::LaunchOptions defaults = launch::DefaultLaunchOptions();
  EXPECT_EQ(defaults.switchChoice.kind, SwitchChoice::kNone);
  EXPECT_FALSE(defaults.realSwitches);
  EXPECT_EQ(defaults.frontEnd, launch::FrontEnd::kNone);
  EXPECT_EQ(defaults.dockImage, "");
}

// EXPECT_EXIT runs the call in a child process, so its exit doesn't end the test run, and matches
// the pattern against the child's standard error.
TEST(LaunchOptions, TakingAnErrorExitsWith2BeforeAnythingStarts) {
  char name[] = "Orrendel", option[] = "--switch", value[] = "usb:3";
  char* argv[] = {name, option, value, nullptr};
  EXPECT_EXIT(launch::TakeLaunchOptions(3, argv), testing::ExitedWithCode(2),
              "^orrendel: --switch 'usb:3' is not accepted: ");
}

// Runs in the test's own process, unlike the error case, because the desk to be checked is the
// state that this call changes.
TEST(LaunchOptions, TakingTheSwitchPlugsItInBeforeTheProgramStarts) {
  char name[] = "Orrendel", option[] = "--switch=usb:2";
  char* argv[] = {name, option, nullptr};
  launch::TakeLaunchOptions(2, argv);
  EXPECT_EQ(platform::devices::desk::OnDesk(), (SwitchChoice{SwitchChoice::kUSB, 2}));
  ASSERT_NE(platform::devices::desk::USBSwitch(), nullptr);
  EXPECT_TRUE(platform::devices::desk::USBSwitch()->IsAttached());
}

}  // namespace

namespace {

// The flag is off unless asked for, and parsing just records it.
TEST(LaunchOptions, ReplaceAsksTheRunningOneToMakeWay) {
  EXPECT_FALSE(Parse({}).options->replace);
  const launch::ParsedArguments parsed = Parse({"--front-end", "none", "--replace"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_TRUE(parsed.options->replace);
}

}  // namespace
