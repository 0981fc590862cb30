// The orrendel subcommands as typed: what each asks for, and the usage errors.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "StderrCapture.h"
#include "commandline/Instances.h"
#include "commandline/Subcommands.h"

namespace commandline = platform::commandline;
using commandline::Subcommand;

namespace {

// Builds the argument vector as main gets it: the program's name first and a null pointer last,
// which the count leaves out. {"switch", "2"} becomes four pointers and a count of 3. The words
// are taken by value because the pointers lead into this copy, and the name is inserted before any
// pointer is taken, since inserting moves the strings. The copy is gone on return, so whatever the
// tests read from the result must own its text.
commandline::ParsedSubcommand Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "orrendel");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return commandline::ParseSubcommand(static_cast<int>(argv.size() - 1), argv.data());
}

// The second part of each error in WrongArgumentsSayWhatIsWrongThenTheUsageLine. It ends with its
// own line break; the computer subcommand answers with a usage text of its own instead.
const std::string kUsage =
    "Usage: orrendel [OPTION]... | orrendel switch N|next|previous [--wait] | status [--json] | "
    "watch [--json] [--follow] | auto-scan on|off|toggle | settings | quit | "
    "shortcuts install|remove|print sway|hyprland|i3 | displays\n";

TEST(Subcommands, EachIsKnownByItsNameAlone) {
  for (const char* name : {"switch", "status", "watch", "auto-scan", "settings", "quit", "shortcuts", "displays"})
    EXPECT_TRUE(commandline::IsSubcommand(name)) << name;
  // Near misses: the match is of the whole word and minds upper and lower case, so neither
  // "Status" nor "switch2" passes, nor does an empty word.
  for (const char* other : {"--switch", "Status", "help", "", "switch2"}) EXPECT_FALSE(commandline::IsSubcommand(other));
}

TEST(Subcommands, TheArgumentsGiveWhatEachAsksFor) {
  // Each case gives all the fields, so a parse that sets something nobody typed fails too. What a
  // subcommand does not use keeps its default: kPortNumber, port 0, the three flags false and
  // kToggle.
  struct Case {
    std::vector<std::string> words;
    Subcommand::Kind kind;
    Subcommand::Target target;
    unsigned port;
    bool wait, json, follow;
    Subcommand::AutoScan autoScan;
  };
  // An option may stand before or after the port, and the options of watch come in either order.
  // "next" and "previous" are targets of their own and leave the port at 0, while a typed "0" is
  // parsed as port number 0.
  const Case cases[] = {
      {{"switch", "2"}, Subcommand::kSwitch, Subcommand::kPortNumber, 2, false, false, false, Subcommand::kToggle},
      {{"switch", "4", "--wait"}, Subcommand::kSwitch, Subcommand::kPortNumber, 4, true, false, false,
       Subcommand::kToggle},
      {{"switch", "--wait", "3"}, Subcommand::kSwitch, Subcommand::kPortNumber, 3, true, false, false,
       Subcommand::kToggle},
      {{"switch", "0"}, Subcommand::kSwitch, Subcommand::kPortNumber, 0, false, false, false, Subcommand::kToggle},
      {{"switch", "next"}, Subcommand::kSwitch, Subcommand::kNextPort, 0, false, false, false, Subcommand::kToggle},
      {{"switch", "previous", "--wait"}, Subcommand::kSwitch, Subcommand::kPreviousPort, 0, true, false, false,
       Subcommand::kToggle},
      {{"status"}, Subcommand::kStatus, Subcommand::kPortNumber, 0, false, false, false, Subcommand::kToggle},
      {{"status", "--json"}, Subcommand::kStatus, Subcommand::kPortNumber, 0, false, true, false, Subcommand::kToggle},
      {{"watch", "--json"}, Subcommand::kWatch, Subcommand::kPortNumber, 0, false, true, false, Subcommand::kToggle},
      {{"watch", "--follow", "--json"}, Subcommand::kWatch, Subcommand::kPortNumber, 0, false, true, true,
       Subcommand::kToggle},
      {{"auto-scan", "on"}, Subcommand::kAutoScan, Subcommand::kPortNumber, 0, false, false, false, Subcommand::kOn},
      {{"auto-scan", "off"}, Subcommand::kAutoScan, Subcommand::kPortNumber, 0, false, false, false, Subcommand::kOff},
      {{"auto-scan", "toggle"}, Subcommand::kAutoScan, Subcommand::kPortNumber, 0, false, false, false,
       Subcommand::kToggle},
      {{"settings"}, Subcommand::kSettings, Subcommand::kPortNumber, 0, false, false, false, Subcommand::kToggle},
      {{"quit"}, Subcommand::kQuit, Subcommand::kPortNumber, 0, false, false, false, Subcommand::kToggle},
      {{"displays"}, Subcommand::kDisplays, Subcommand::kPortNumber, 0, false, false, false, Subcommand::kToggle},
  };
  for (const Case& c : cases) {
    const commandline::ParsedSubcommand parsed = Parse(c.words);
    // An assertion, not an expectation, because the lines below dereference the result. It leaves
    // the whole test at the first case that does not parse.
    ASSERT_TRUE(parsed.subcommand) << c.words[0] << ": " << parsed.error;
    EXPECT_EQ(parsed.subcommand->kind, c.kind) << c.words[0];
    EXPECT_EQ(parsed.subcommand->name, c.words[0]);
    EXPECT_EQ(parsed.subcommand->target, c.target) << c.words[0];
    EXPECT_EQ(parsed.subcommand->port, c.port) << c.words[0];
    EXPECT_EQ(parsed.subcommand->wait, c.wait) << c.words[0];
    EXPECT_EQ(parsed.subcommand->json, c.json) << c.words[0];
    EXPECT_EQ(parsed.subcommand->follow, c.follow) << c.words[0];
    EXPECT_EQ(parsed.subcommand->autoScan, c.autoScan) << c.words[0];
  }
}

// Each usage error says what is wrong in one line beginning with "orrendel:", then the usage line.
TEST(Subcommands, WrongArgumentsSayWhatIsWrongThenTheUsageLine) {
  // The error is the first line alone, without its line break; the loop below adds the break and
  // the usage line.
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  // A missing argument is told apart from a wrong one: "switch --wait" still lacks its port, while
  // "switch two" names the word it could not read. 99999999999 is more than 32 bits hold
  // (4294967295 at most) and must be refused, not wrapped round to some other number. An option
  // given twice is an error of its own, different from an option the subcommand does not take.
  const Case wrong[] = {
      {{"stauts"}, "orrendel: unknown command 'stauts'"},
      {{"swtich", "2"}, "orrendel: unknown command 'swtich'"},
      {{"help"}, "orrendel: unknown command 'help'"},
      {{"switch"}, "orrendel: switch needs a port: 1 to 4, next or previous"},
      {{"switch", "--wait"}, "orrendel: switch needs a port: 1 to 4, next or previous"},
      {{"switch", "two"}, "orrendel: 'two' is not a port number; ports are 1 to 4"},
      {{"switch", "-1"}, "orrendel: '-1' is not a port number; ports are 1 to 4"},
      {{"switch", "99999999999"}, "orrendel: '99999999999' is not a port number; ports are 1 to 4"},
      {{"switch", "2", "--json"}, "orrendel: switch does not take '--json'"},
      {{"switch", "2", "3"}, "orrendel: switch does not take '3'"},
      {{"switch", "2", "--wait", "--wait"}, "orrendel: '--wait' is given twice"},
      {{"status", "--wait"}, "orrendel: status does not take '--wait'"},
      {{"status", "--yaml"}, "orrendel: status does not take '--yaml'"},
      {{"status", "--json", "--json"}, "orrendel: '--json' is given twice"},
      {{"watch", "x"}, "orrendel: watch does not take 'x'"},
      {{"auto-scan"}, "orrendel: auto-scan needs on, off or toggle"},
      {{"auto-scan", "maybe"}, "orrendel: auto-scan needs on, off or toggle"},
      {{"auto-scan", "on", "off"}, "orrendel: auto-scan needs on, off or toggle"},
      {{"settings", "now"}, "orrendel: settings does not take 'now'"},
      {{"quit", "--force"}, "orrendel: quit does not take '--force'"},
      {{"shortcuts"}, "orrendel: shortcuts needs install, remove or print sway|hyprland|i3"},
      {{"shortcuts", "add"}, "orrendel: shortcuts needs install, remove or print sway|hyprland|i3"},
      {{"shortcuts", "print"}, "orrendel: shortcuts needs install, remove or print sway|hyprland|i3"},
      {{"shortcuts", "print", "kde"}, "orrendel: shortcuts needs install, remove or print sway|hyprland|i3"},
      {{"shortcuts", "print", "sway", "i3"}, "orrendel: shortcuts does not take 'i3'"},
      {{"shortcuts", "install", "now"}, "orrendel: shortcuts does not take 'now'"},
      {{"shortcuts", "remove", "--json"}, "orrendel: shortcuts does not take '--json'"},
      {{"displays", "all"}, "orrendel: displays does not take 'all'"},
      {{"displays", "--json"}, "orrendel: displays does not take '--json'"},
  };
  for (const Case& each : wrong) {
    const commandline::ParsedSubcommand parsed = Parse(each.words);
    EXPECT_FALSE(parsed.subcommand) << each.error;
    // Compares the whole text, so anything added before, between or after the two lines fails as
    // well.
    EXPECT_EQ(parsed.error, each.error + "\n" + kUsage);
  }
}

TEST(Subcommands, ShortcutsTakesItsActionAndForPrintTheCompositor) {
  // The compositor is empty for install and remove, which take no further word, and is set for
  // print, which needs one.
  struct Case {
    std::vector<std::string> words;
    platform::shortcuts::Action action;
    std::optional<platform::shortcuts::Compositor> compositor;
  };
  const Case cases[] = {
      {{"shortcuts", "install"}, platform::shortcuts::Action::kInstall, std::nullopt},
      {{"shortcuts", "remove"}, platform::shortcuts::Action::kRemove, std::nullopt},
      {{"shortcuts", "print", "sway"}, platform::shortcuts::Action::kPrint, platform::shortcuts::Compositor::kSway},
      {{"shortcuts", "print", "hyprland"}, platform::shortcuts::Action::kPrint,
       platform::shortcuts::Compositor::kHyprland},
      {{"shortcuts", "print", "i3"}, platform::shortcuts::Action::kPrint, platform::shortcuts::Compositor::kI3},
  };
  for (const Case& c : cases) {
    const commandline::ParsedSubcommand parsed = Parse(c.words);
    ASSERT_TRUE(parsed.subcommand) << c.words[1] << ": " << parsed.error;
    EXPECT_EQ(parsed.subcommand->kind, Subcommand::kShortcuts);
    EXPECT_EQ(parsed.subcommand->shortcuts, c.action) << c.words[1];
    // Compares two optionals: empty equals empty, so this also checks that install and remove
    // leave the compositor unset.
    EXPECT_EQ(parsed.subcommand->compositor, c.compositor) << c.words[1];
  }
}

// An instance whose state the test sets, recording the ports asked for.
class StandIn : public commandline::Instance {
 public:
  // Notes the port and makes it the selected one at once, so a State() asked for afterwards shows
  // the switch as done. The empty result means no error, which is why Perform returns 0 in the
  // test of next and previous.
  std::optional<std::string> SelectPort(unsigned port) override {
    asked.push_back(port);
    current.selectedPort = port;
    return std::nullopt;
  }
  // This and the next two do nothing and report no error; they are here because the interface has
  // them.
  std::optional<std::string> SetAutoScan(bool) override { return std::nullopt; }
  std::optional<std::string> ShowSettings() override { return std::nullopt; }
  std::optional<std::string> Quit() override { return std::nullopt; }
  platform::control::SwitchState State() override { return current; }
  // Returns at once with nothing changed, whatever the deadline, so a command that waits for a
  // change cannot hold up the test.
  bool WaitForChange(commandline::Deadline, std::vector<platform::control::Part>& changed) override {
    changed.clear();
    return false;
  }
  // Set by a test before Perform, then handed out by State() and changed by SelectPort.
  platform::control::SwitchState current;
  // Holds the ports in the order asked for; empty means that no switch was attempted.
  std::vector<unsigned> asked;
};

TEST(Subcommands, SwitchNextAndPreviousTakeTheAvailablePortsInTurnAroundTheEnds) {
  // selected is the port before the command, 0 when none is; asked is the port the command must
  // then request.
  struct Case {
    std::vector<unsigned> available;
    unsigned selected;
    const char* direction;
    unsigned asked;
  };
  // The step goes through the available ports, not through the numbers: with 1, 2 and 4 available,
  // next from 2 is 4, and next from 4 goes round to 1. With none selected, next takes the first
  // and previous the last. A single available port is its own next one and is asked for again.
  const Case cases[] = {
      {{1, 2, 4}, 1, "next", 2},     {{1, 2, 4}, 2, "next", 4},     {{1, 2, 4}, 4, "next", 1},
      {{1, 2, 4}, 1, "previous", 4}, {{1, 2, 4}, 4, "previous", 2}, {{1, 2, 4}, 2, "previous", 1},
      {{1, 2, 4}, 0, "next", 1},     {{1, 2, 4}, 0, "previous", 4}, {{2, 3}, 3, "next", 2},
      {{3}, 3, "next", 3},
  };
  for (const Case& each : cases) {
    // A new one for each case, so that asked starts out empty.
    StandIn instance;
    instance.current.switchPresent = true;
    // The switch has four ports in all cases though fewer are available, so a step that counted up
    // to portCount would ask for port 3 and fail.
    instance.current.portCount = 4;
    instance.current.availablePorts = each.available;
    instance.current.selectedPort = each.selected;
    const commandline::ParsedSubcommand parsed = Parse({"switch", each.direction});
    ASSERT_TRUE(parsed.subcommand);
    EXPECT_EQ(commandline::Perform(*parsed.subcommand, instance), 0);
    // The braces make a vector of one element holding the port; parentheses would make that many
    // zeros. Equality also shows that exactly one request was made.
    EXPECT_EQ(instance.asked, std::vector<unsigned>{each.asked}) << each.direction << " from " << each.selected;
  }
}

TEST(Subcommands, SwitchNextAndPreviousSayWhenThereIsNoPortToTake) {
  // Left in its default state, which has to read as no switch connected.
  StandIn none;
  StandIn noneAvailable;
  // The switch and its port count are set but the available ports stay empty, so this case gets
  // past the check for a switch and fails at the choice of a port.
  noneAvailable.current.switchPresent = true;
  noneAvailable.current.portCount = 4;
  // Pointers, so that the loop works on the two objects above and can read what they recorded
  // afterwards.
  const std::pair<StandIn*, std::string> cases[] = {
      {&none, "orrendel: No KVM switch is connected.\n"},
      {&noneAvailable, "orrendel: No port of the switch is available now.\n"},
  };
  for (const auto& [instance, error] : cases) {
    StderrCapture captured;
    // Dereferenced without a check, since the table of arguments above already shows that these
    // words parse. The parsed result is a temporary that lives until Perform has returned.
    EXPECT_EQ(commandline::Perform(*Parse({"switch", "next"}).subcommand, *instance), 1);
    EXPECT_EQ(captured.Stop(), error);
    // An error must come before any request: no port may have been asked for on the way.
    EXPECT_TRUE(instance->asked.empty());
  }
}

}  // namespace

namespace {

// watch waits without end: no timeout cuts its wait short, however far the clock's end is; a
// bounded wait waits what is left of it, a far one the longest timeout at most, then looks again.
TEST(WaitingForChanges, TheUnboundedWaitHasNoTimeoutAndABoundedOneWaitsWhatIsLeft) {
  namespace commandline = platform::commandline;
  using std::chrono::hours;
  using std::chrono::seconds;
  // Taken once, before the calls. MillisecondsUntil measures at a later moment, so what is left
  // can be less than the distance given here but not more.
  const auto now = std::chrono::steady_clock::now();
  EXPECT_EQ(commandline::MillisecondsUntil(commandline::Deadline::max()), std::nullopt);
  // Bounds instead of one value: at most 10000 because time has passed since now was read, and
  // more than 5000 so that a slow machine has five seconds to spare.
  const std::optional<guint> inTen = commandline::MillisecondsUntil(now + seconds(10));
  ASSERT_TRUE(inTen);
  EXPECT_LE(*inTen, 10'000u);
  EXPECT_GT(*inTen, 5'000u);
  // The result is unsigned, so the negative remainder has to become 0; converted as it is, it
  // would turn into a very long wait.
  EXPECT_EQ(commandline::MillisecondsUntil(now - seconds(1)), 0u) << "a deadline passed waits no more";
  // A year is 31536000000 milliseconds, more than the 4294967295 a guint holds. Cut down to 32
  // bits it would be 1471228928, so the largest value is expected instead.
  EXPECT_EQ(commandline::MillisecondsUntil(now + hours(24 * 365)), G_MAXUINT) << "not wrapped round to less";
}

}  // namespace

namespace {

TEST(Subcommands, ComputerTakesItsWordsAsTyped) {
  using platform::commandline::ComputerEdit;
  // The command is a list of words because each argument must stay as it was typed; it is empty
  // for the actions that run nothing.
  struct Case {
    std::vector<std::string> words;
    ComputerEdit::Action action;
    unsigned port;
    std::string name;
    std::vector<std::string> command;
  };
  // "clear" in place of a text, a monitor or a command selects the clearing action and leaves name
  // and command empty. "any" is stored as port 0. One "--" after run is dropped, and from there on
  // the words belong to the command: "--urgency=low" is not taken for an option, and "echo --wait"
  // stays one word.
  const Case cases[] = {
      {{"computer", "2", "name", "Work laptop"}, ComputerEdit::kName, 2, "Work laptop", {}},
      {{"computer", "2", "name", "clear"}, ComputerEdit::kClearName, 2, "", {}},
      {{"computer", "1", "display", "clear"}, ComputerEdit::kClearDisplays, 1, "", {}},
      {{"computer", "4", "run", "--", "sh", "-c", "echo --wait"}, ComputerEdit::kRun, 4, "", {"sh", "-c", "echo --wait"}},
      {{"computer", "any", "run", "notify-send", "--urgency=low", "x"}, ComputerEdit::kRun, 0, "",
       {"notify-send", "--urgency=low", "x"}},
      {{"computer", "any", "run", "clear"}, ComputerEdit::kClearRun, 0, "", {}},
      {{"computer", "3", "clear"}, ComputerEdit::kClear, 3, "", {}},
  };
  for (const Case& each : cases) {
    const commandline::ParsedSubcommand parsed = Parse(each.words);
    // Each case has at least three words, which the index 2 in these messages relies on.
    ASSERT_TRUE(parsed.subcommand) << each.words[2] << parsed.error;
    EXPECT_EQ(parsed.subcommand->kind, Subcommand::kComputer);
    EXPECT_EQ(parsed.subcommand->computer.action, each.action) << each.words[2];
    EXPECT_EQ(parsed.subcommand->computer.port, each.port);
    EXPECT_EQ(parsed.subcommand->computer.name, each.name);
    EXPECT_EQ(parsed.subcommand->computer.command, each.command);
  }
  // A monitor is given by two words, the match and the input. "serial=7XK" fills the third part of
  // the match and leaves the other two empty; "0xF4:0x90" is split at the colon into the feature
  // 0xF4 and the value 0x90, which equals 0x0090.
  const commandline::ParsedSubcommand display = Parse({"computer", "2", "display", "serial=7XK", "0xF4:0x90"});
  ASSERT_TRUE(display.subcommand) << display.error;
  const platform::displays::MonitorInput expected{{"", "", "7XK"}, {0xF4, 0x0090, false}};
  EXPECT_EQ(display.subcommand->computer.monitor, expected);
}

TEST(Subcommands, ComputerRefusesWhatItCannotWriteWithItsUsage) {
  // Expected after each error here in place of kUsage, which does not list the computer
  // subcommand.
  const std::string usage =
      "Usage: orrendel computer N name TEXT|clear | computer N display MATCH INPUT | computer N display clear | "
      "computer N|any run [--] COMMAND [ARGUMENT]... | computer N|any run clear | computer N clear\n";
  // Unlike the table of wrong arguments above, these lines bring their own line break, so the
  // usage text is added directly. "run --" has no command left after the "--" and gets the same
  // message as missing words. For "any" with name, the error explains the rule instead of calling
  // the port wrong.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"computer"}, "orrendel: computer needs a port and name, display, run or clear\n"},
      {{"computer", "5", "name", "x"}, "orrendel: '5' is not a port: 1 to 4, or any for the command of every port\n"},
      {{"computer", "any", "name", "x"}, "orrendel: computer any takes only run: names and monitors belong to one port\n"},
      {{"computer", "2", "run", "--"}, "orrendel: computer needs a port and name, display, run or clear\n"},
      {{"computer", "2", "name"}, "orrendel: computer needs a port and name, display, run or clear\n"},
      {{"computer", "2", "display", "model=U2720Q", "HDMX"},
       "orrendel: 'HDMX' is no input: a name (HDMI-1, DisplayPort-1, ...), a value (0x11) or a vendor feature and "
       "value (0xF4:0x0090)\n"},
  };
  for (const auto& [words, line] : cases) {
    const commandline::ParsedSubcommand parsed = Parse(words);
    EXPECT_FALSE(parsed.subcommand);
    EXPECT_EQ(parsed.error, line + usage);
  }
}

}  // namespace
