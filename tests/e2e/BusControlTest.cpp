// The running Orrendel on a session bus of the test's own: its D-Bus interface, one instance,
// and the orrendel subcommands, all with the built executable. Real time: each wait has a
// generous timeout and asserts nothing about speed.
#include <gtest/gtest.h>
#include <json-glib/json-glib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "BusPeer.h"
#include "BusService.h"
#include "Eventually.h"
#include "ProgramSession.h"
#include "SessionBus.h"
#include "TemporaryDirectory.h"

namespace {

// Written to standard error, and the first thing there: the test without a session bus requires
// the error output to begin with exactly these two lines. The --replace tests wait for them as the
// sign that the second Orrendel has really started.
const char kStartupLines[] =
    "Orrendel is running natively on an Intel-based Macintosh computer\n"
    "Orrendel is running on a Little Endian Byte Order CPU\n";
// Follows the error line when a subcommand or its argument is wrong; a wrong option such as
// --autostart maybe gets its error line alone. The German wording is spelled out separately in
// SaysExactlyWhatIsWrong, so a new subcommand has to be added in both places.
const char kUsage[] =
    "Usage: orrendel [OPTION]... | orrendel switch N|next|previous [--wait] | status [--json] | "
    "watch [--json] [--follow] | auto-scan on|off|toggle | settings | quit | "
    "shortcuts install|remove|print sway|hyprland|i3\n";
// The answer of settings and watch when no Orrendel owns the name. quit has a shorter line of its
// own, without the advice to start one.
const char kNotRunning[] =
    "orrendel: Orrendel is not running; start it with 'orrendel' or from the desktop's menu.\n";
// Kept without prefix and newline because it is compared in two settings: after the D-Bus error
// name in the answer to ShowSettings, and after "orrendel: " on a command's standard error.
const char kNoWindow[] = "Orrendel runs with no window to show (--front-end none).";
// Comes from the Orrendel that loses the name, not from the one started with --replace. It is
// searched for inside the error output, since the startup lines stand before it.
const char kReplaced[] =
    "Orrendel: another Orrendel took over the name org.orrendel.Orrendel (--replace); this one quits.\n";
// Goes to standard output with exit status 0: a second start that hands over has done what was
// asked, so its standard error stays empty.
const char kHandedOver[] = "Orrendel is already running; its settings window is shown.\n";
// The state right after a start with hid:4. The identifiers are in hexadecimal here, while the
// properties and the JSON give the same numbers in decimal: 10d5 is 4309 and 5500 is 21760.
// OneLine turns this text into the first line of watch.
const char kFourPortStatus[] =
    "Switch: hid, vendor 10d5, product 5500\n"
    "Ports: 4 (available: 1 2 3 4)\n"
    "Selected: port 1\n"
    "Settled: port 1\n"
    "Auto-scan: off\n"
    "Hot key for port 1: Ctrl+Alt+1\n"
    "Hot key for port 2: Ctrl+Alt+2\n"
    "Hot key for port 3: Ctrl+Alt+3\n"
    "Hot key for port 4: Ctrl+Alt+4\n";

// A subcommand run to its end; an Orrendel of its own keeps its log in a folder of the test's.
struct Finished {
  int status;
  std::string output, error;
};

// Takes the start by value, so that adding the log folder leaves the caller's copy alone; several
// tests pass one const German start again and again. The folder is declared before the command and
// so is removed after it, when the process no longer needs it. A test that must act while the
// command runs uses ProgramSession directly instead.
Finished RunToTheEnd(const std::vector<std::string>& arguments, ProgramStart start = {}) {
  TemporaryDirectory state;
  start.environment.push_back("XDG_STATE_HOME=" + state.path.string());
  ProgramSession command(arguments, start);
  const int status = command.Wait(std::chrono::seconds(30));
  return {status, command.Output(), command.Error()};
}

// A session bus of the test's own, and on it the program with a simulated four-port HID switch
// and the console (for hot keys, the Dock menu and plugging), once it owns the name and the
// Dock shows port 1.
class OnTheBus : public testing::Test {
 protected:
  // The bus has to exist before the peer can connect to it. When dbus-daemon is missing, the skip
  // leaves both pointers null and GoogleTest passes over the test's body but still calls TearDown.
  void SetUp() override {
    if (!SessionBus::Installed()) GTEST_SKIP() << "skipped: dbus-daemon is not installed";
    bus = std::make_unique<SessionBus>();
    ASSERT_FALSE(bus->Address().empty()) << bus->Problem();
    peer = std::make_unique<BusPeer>();
    ASSERT_TRUE(peer->Connected());
  }
  // The peer leaves the bus before the bus ends. Resetting a null pointer does nothing, so this
  // also suits a skipped SetUp. A program still held at this point is destroyed later, with the
  // fixture itself.
  void TearDown() override {
    peer.reset();
    bus.reset();
  }
  // The console's Dock line shows port 1 first; without a front end, the name and the switch.
  void Start(const std::string& switchChoice = "hid:4", const std::string& frontEnd = "console",
             const ProgramStart& start = {}) {
    // Destroys the session held before, if there is one, so a test can call Start again after its
    // program has quit. The vector's type is spelled out because emplace cannot deduce it from
    // braces. A failed ASSERT in here returns from Start only, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    program.emplace(std::vector<std::string>{"--switch", switchChoice, "--front-end", frontEnd}, start);
    if (frontEnd == "console") {
      ASSERT_TRUE(program->WaitForOutput("Dock: pc1 (port 1)\n")) << program->Output() << program->Error();
    }
    ASSERT_TRUE(Eventually([&] { return peer->NameOwned(); })) << program->Error();
    // Owning the name does not yet mean that the switch has been found. Without this wait, a test
    // that starts with no front end could read the properties of an Orrendel that still has no
    // switch.
    ASSERT_TRUE(Eventually([&] { return peer->Property("SwitchPresent") == "true"; }));
  }

  std::unique_ptr<SessionBus> bus;
  std::unique_ptr<BusPeer> peer;
  // Optional because the program starts only when a test says so: some tests start it twice, some
  // start it with options Start does not offer, and the tests of WithNoneRunning leave it empty.
  std::optional<ProgramSession> program;
};

// Values are compared as GVariant text, type included. In an array only the first element carries
// its type, so the ports read [uint32 1, 2, 3, 4]; an expectation with uint32 before each number
// would not match.
TEST_F(OnTheBus, EveryPropertyReadsWhatThePersonSees) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(peer->Property("SwitchPresent"), "true");
  EXPECT_EQ(peer->Property("PortCount"), "uint32 4");
  EXPECT_EQ(peer->Property("AvailablePorts"), "[uint32 1, 2, 3, 4]");
  EXPECT_EQ(peer->Property("SelectedPort"), "uint32 1");
  EXPECT_EQ(peer->Property("SettledPort"), "uint32 1");
  EXPECT_EQ(peer->Property("AutoScan"), "false");
  // The identifiers travel as 16-bit numbers, printed in decimal: 4309 is 0x10d5 and 21760 is
  // 0x5500, the same pair that status prints in hexadecimal.
  EXPECT_EQ(peer->Property("Switch"),
            "{'kind': <'hid'>, 'vendor-id': <uint16 4309>, 'product-id': <uint16 21760>}");
  EXPECT_EQ(peer->Property("HotKeys"),
            "[(uint32 1, 'Ctrl+Alt+1'), (2, 'Ctrl+Alt+2'), (3, 'Ctrl+Alt+3'), "
            "(4, 'Ctrl+Alt+4')]");
  const std::string served = peer->Introspection();
  // The last number of each entry names the port whose key this one repeats, and is 0 for a key
  // that works. AKeyTheFileGivesTwoPortsIsShownAsTheFirstPortsKeyEverywhere shows it as 1.
  EXPECT_EQ(peer->Property("HotKeyStates"),
            "[(uint32 1, 'registered', 'Ctrl+Alt+1', uint32 0), (2, 'registered', 'Ctrl+Alt+2', 0), "
            "(3, 'registered', 'Ctrl+Alt+3', 0), (4, 'registered', 'Ctrl+Alt+4', 0)]");
  // The two signatures are looked for besides the names because clients depend on them: HotKeys
  // stays a(us), a port and its key, while the state and the port it clashes with are in the
  // separate a(ussu) property.
  for (const char* member :
       {"SelectPort", "SetAutoScan", "ShowSettings", "Quit", "HotKeys", "a(us)", "HotKeyStates", "a(ussu)"})
    EXPECT_NE(served.find(member), std::string::npos) << member << " in\n" << served;
}

TEST_F(OnTheBus, ATwoPortSwitchShowsTwoPorts) {
  ASSERT_NO_FATAL_FAILURE(Start("usb:2"));
  EXPECT_EQ(peer->Property("PortCount"), "uint32 2");
  EXPECT_EQ(peer->Property("AvailablePorts"), "[uint32 1, 2]");
  EXPECT_EQ(peer->Property("Switch"), "{'kind': <'usb'>, 'vendor-id': <uint16 3318>, 'product-id': <uint16 27393>}");
  // Call gives the error name, a colon and the message, or an empty string on success. Port 3 is
  // in range for a four-port switch, so this shows that the limit comes from the switch that is
  // connected.
  EXPECT_EQ(peer->Call("SelectPort", g_variant_new("(u)", 3u)),
            "org.orrendel.Orrendel1.Error.NoSuchPort: The switch has 2 ports; there is no port 3.");
}

// The Dock menu lists only the ports whose computer is on; the switch keeps its own port count,
// and a port whose computer is off is unavailable, not missing.
TEST_F(OnTheBus, APortWhoseComputerIsOffIsUnavailableAndThePortCountStaysTheSwitchs) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(program->Ask("computer 3 off", "available 1 2 4\n")) << program->Output();
  ASSERT_TRUE(program->Ask("computer 4 off", "available 1 2\n")) << program->Output();
  program->Send("dock");  // the person looks at the Dock menu, which lists ports 1 and 2 only
  ASSERT_TRUE(peer->WaitForChange("AvailablePorts", "[uint32 1, 2]"));
  EXPECT_EQ(peer->Property("PortCount"), "uint32 4");
  // Port 4 is within the count of 4, so the refusal is PortUnavailable and not NoSuchPort. The
  // subcommand below must tell the same difference and leave the selected port at 1.
  EXPECT_EQ(peer->Call("SelectPort", g_variant_new("(u)", 4u)),
            "org.orrendel.Orrendel1.Error.PortUnavailable: Port 4 of the switch is not available now.");
  const Finished finished = RunToTheEnd({"switch", "4"});
  EXPECT_EQ(finished.status, 1);
  EXPECT_EQ(finished.error, "orrendel: Port 4 of the switch is not available now.\n");
  EXPECT_EQ(peer->Property("SelectedPort"), "uint32 1");
  // The top computer turned on and off again: the ports available change, the count does not.
  struct Turn {
    // The word that ends "computer 4 ...", the console's answer to it, and the text AvailablePorts
    // has once the Dock menu has been looked at again.
    const char *turn, *console, *available;
  };
  const Turn turns[] = {{"on", "available 1 2 4\n", "[uint32 1, 2, 4]"}, {"off", "available 1 2\n", "[uint32 1, 2]"}};
  for (const auto& [turn, console, available] : turns) {
    ASSERT_TRUE(program->Ask(std::string("computer 4 ") + turn, console)) << program->Output();
    program->Send("dock");
    ASSERT_TRUE(peer->WaitForChange("AvailablePorts", available)) << turn;
    // The recorded changes reach up to the wait just above, so the order matters: first see
    // AvailablePorts arrive, then make sure PortCount was not announced along with it.
    EXPECT_EQ(peer->ChangedUpToTheLastWait().count("PortCount"), 0u) << turn;
  }
  EXPECT_EQ(peer->Property("PortCount"), "uint32 4");
}

// A flood of SelectPort calls never stalls the loop: only the latest choice is carried out, a
// newer call replacing one still waiting, whose caller is told so, and a property read sent
// after them all is answered once the command under way is done, not after every call's wait.
TEST_F(OnTheBus, AFloodOfSelectPortCallsCarriesOutTheLatestAndAReadWaitsForOneCommandAtMost) {
  ASSERT_NO_FATAL_FAILURE(Start());
  constexpr int kCalls = 30;
  std::vector<GVariant*> ports;
  // The ports cycle through 2, 3 and 4. The last call, number 29, asks for 2 + 29 % 3 = 4, the
  // port expected at the end of the test; another number of calls may change that port.
  for (int call = 0; call < kCalls; ++call) ports.push_back(g_variant_new("(u)", 2u + call % 3));  // ..., 3, 4
  // The answers are gone through in the order they came, which is what the counting below rests
  // on. A negative call number marks the answer to the property read, and an empty result marks a
  // call that was carried out.
  const std::vector<BusPeer::Answer> answers = peer->CallsInFlight("SelectPort", ports, "SelectedPort");
  const std::string superseded =
      "org.orrendel.Orrendel1.Error.Superseded: A later call replaced this one before it was carried out.";
  // The -1 stands for a read that was never answered. The check that the value is at least 0 then
  // fails, where a starting value of 0 would hide the missing answer.
  int carriedOut = 0, carriedOutBeforeTheRead = -1;
  bool lastCarriedOut = false;
  for (const BusPeer::Answer& answer : answers) {
    if (answer.call < 0) {
      carriedOutBeforeTheRead = carriedOut;
      EXPECT_TRUE(answer.result.starts_with("uint32 ")) << answer.result;
      continue;
    }
    if (answer.result.empty()) {
      ++carriedOut;
      // Overwritten at each call that was carried out, so it ends up true only if the last success
      // to arrive belongs to the last call sent.
      lastCarriedOut = answer.call == kCalls - 1;
    } else {
      EXPECT_EQ(answer.result, superseded) << "call " << answer.call;
    }
  }
  // The one under way when the read arrived, and at most one more begun while the calls were
  // still arriving one by one.
  EXPECT_LE(carriedOutBeforeTheRead, 2);
  EXPECT_GE(carriedOutBeforeTheRead, 0);
  // With 30 calls, fewer than 15 may reach the switch. The bound is loose on purpose: how many get
  // through depends on how the arriving calls fall between the commands.
  EXPECT_LT(carriedOut, kCalls / 2) << "the superseded ones were never carried out";
  EXPECT_TRUE(lastCarriedOut) << "the latest choice is the one that counts, answered last";
  EXPECT_TRUE(peer->WaitForChange("SelectedPort", "uint32 4"));
  EXPECT_TRUE(program->Ask("switch", "  port: selected 4")) << program->Output();
}

// SetAutoScan calls in flight supersede one another as SelectPort calls do: the latest wins.
TEST_F(OnTheBus, SetAutoScanCallsInFlightCarryOutTheLatest) {
  ASSERT_NO_FATAL_FAILURE(Start());
  constexpr int kCalls = 10;
  std::vector<GVariant*> choices;
  // Odd calls ask for on, even ones for off. The last of the ten is number 9, hence the AutoScan
  // of true awaited at the end. An odd number of calls would end on off, which is the state at the
  // start and would prove nothing.
  for (int call = 0; call < kCalls; ++call) choices.push_back(g_variant_new("(b)", call % 2 == 1));  // ..., on
  int superseded = 0;
  for (const BusPeer::Answer& answer : peer->CallsInFlight("SetAutoScan", choices, "AutoScan")) {
    if (answer.call == kCalls - 1) {
      EXPECT_EQ(answer.result, "") << "the latest is carried out";
    }
    // The answer to the property read is in the same list. It needs no case of its own, as a plain
    // true or false does not begin with the error name.
    if (answer.result.starts_with("org.orrendel.Orrendel1.Error.Superseded: ")) ++superseded;
  }
  EXPECT_GT(superseded, 0);
  EXPECT_TRUE(peer->WaitForChange("AutoScan", "true"));
}

// Follows one choice through its two stages: the call returns without error, the selected port
// changes and the tile follows, then the settled port changes. The simulated switch is asked at
// the end, so that the interface is not the only witness.
TEST_F(OnTheBus, SelectPortSwitchesAndTheSelectedThenTheSettledPortFollow) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(peer->Call("SelectPort", g_variant_new("(u)", 3u)), "");
  EXPECT_TRUE(peer->WaitForChange("SelectedPort", "uint32 3"));
  EXPECT_TRUE(program->WaitForOutput("Dock: pc3 (port 3)\n")) << program->Output();
  EXPECT_TRUE(peer->WaitForChange("SettledPort", "uint32 3"));
  program->Send("switch");
  EXPECT_TRUE(program->WaitForOutput("  port: selected 3")) << program->Output();
}

// The descriptors of the process that a program it starts would inherit, besides standard
// input, output and error (those are inherited on purpose), each with what it is; and how many
// of its descriptors are event descriptors (the loop's wake-ups: it runs once there is one).
struct Descriptors {
  std::vector<std::string> inherited;
  int events = 0;
};

// Walks /proc/PID/fdinfo, where each descriptor has a file whose "flags:" line is octal. With
// O_CLOEXEC being 02000000, as on x86 Linux, flags of 02000002 mean the descriptor closes on exec
// and is passed over, while 0100002 lacks the bit and is listed as inherited.
Descriptors DescriptorsOf(pid_t pid) {
  const std::string process = "/proc/" + std::to_string(pid);
  Descriptors found;
  // The process may end meanwhile: what is listed by then is what it had.
  std::error_code error;
  // The error code forms keep a vanished process from throwing: if the folder cannot be opened or
  // read further, the loop ends with what was found so far.
  for (std::filesystem::directory_iterator entry(process + "/fdinfo", error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string fd = entry->path().filename().string();
    std::ifstream info(entry->path());
    std::string field, flags;
    // Reads the file as pairs of a label and a value and stops at the flags. If the descriptor was
    // closed in the meantime nothing is read, the label is not "flags:", and the test below leaves
    // the descriptor out.
    while (info >> field >> flags && field != "flags:") {
    }
    std::error_code unreadable;
    const std::string what = std::filesystem::read_symlink(process + "/fd/" + fd, unreadable).string();
    // Counted whatever its flags are, since the count only tells whether the loop exists yet.
    if (what.find("eventfd") != std::string::npos) ++found.events;
    // Descriptors 0 to 2 are left out by number. The flags are parsed in base 8, as the kernel
    // writes them; read as decimal, the bit test would look at the wrong bits.
    if (field == "flags:" && std::stoi(fd) > 2 && !(std::stoul(flags, nullptr, 8) & O_CLOEXEC))
      found.inherited.push_back(fd + " " + what);
  }
  return found;
}

// Nothing Orrendel opens passes to a program it starts: every descriptor besides standard input,
// output and error is close-on-exec, in a running Orrendel (its bus connection, its loop's
// wake-ups, its log) and in a subcommand's own one (the standard error it keeps for its line).
TEST_F(OnTheBus, EveryDescriptorItOpensIsCloseOnExec) {
  TemporaryDirectory scratch;
  {
    // No Orrendel runs on the bus yet, so this command has to start one of its own. The block ends
    // it before the long-running one is started and examined.
    ProgramSession own({"switch", "2", "--wait"});
    // Once the program runs (not the test's own fork before it), with its loop.
    const std::filesystem::path executable = std::filesystem::canonical(ProgramPath());
    EXPECT_TRUE(Eventually([&] {
      std::error_code error;
      // Between fork and exec the child still shows the test's executable and the test's
      // descriptors, which say nothing about Orrendel. The event descriptor then shows that its
      // loop has been set up.
      return std::filesystem::read_symlink("/proc/" + std::to_string(own.Pid()) + "/exe", error) == executable &&
             DescriptorsOf(own.Pid()).events > 0;
    })) << own.Error();
    EXPECT_EQ(DescriptorsOf(own.Pid()).inherited, std::vector<std::string>{}) << "a subcommand's own Orrendel";
    EXPECT_EQ(own.Wait(std::chrono::seconds(30)), 0) << own.Error();
  }
  // Started by hand because Start has no way to pass --log. The log file is one of the descriptors
  // under examination, so it has to be a real file here.
  program.emplace(std::vector<std::string>{"--switch", "hid:4", "--front-end", "console", "--log",
                                           (scratch.path / "orrendel.log").string()});
  ASSERT_TRUE(program->WaitForOutput("Dock: pc1 (port 1)\n")) << program->Output();
  ASSERT_TRUE(Eventually([&] { return peer->NameOwned(); }));
  // A console command that gets its answer shows that the loop is turning before the descriptors
  // are listed.
  ASSERT_TRUE(program->Ask("dock", "Dock menu\n"));
  const Descriptors running = DescriptorsOf(program->Pid());
  EXPECT_GT(running.events, 0);
  EXPECT_EQ(running.inherited, std::vector<std::string>{}) << "the running Orrendel";
}

TEST_F(OnTheBus, RefusedCallsAreErrorsThatSayWhy) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // One call that must fail: the method, its arguments, and the whole answer expected, error name
  // and message together.
  struct Refused {
    const char* method;
    GVariant* arguments;
    std::string error;
  };
  // Two kinds of wrong number. Port 7 could exist on a larger switch and gets Orrendel's own
  // NoSuchPort; port 0 can never exist, so it gets the standard InvalidArgs.
  const Refused withASwitch[] = {
      {"SelectPort", g_variant_new("(u)", 7u),
       "org.orrendel.Orrendel1.Error.NoSuchPort: The switch has 4 ports; there is no port 7."},
      {"SelectPort", g_variant_new("(u)", 0u),
       "org.freedesktop.DBus.Error.InvalidArgs: Ports are numbered from 1; there is no port 0."},
  };
  for (const Refused& refused : withASwitch) EXPECT_EQ(peer->Call(refused.method, refused.arguments), refused.error);
  // GDBus itself refuses arguments of another type, in its own words.
  EXPECT_TRUE(peer->Call("SelectPort", g_variant_new("(s)", "2")).starts_with("org.freedesktop.DBus.Error.InvalidArgs: "));
  ASSERT_TRUE(program->Ask("unplug", "switch: hid, 4 ports, unplugged\n")) << program->Output();
  // The unplugging must have reached the interface before the next calls are made, or they could
  // still be judged against the four-port switch.
  ASSERT_TRUE(peer->WaitForChange("SwitchPresent", "false"));
  const Refused withNone[] = {
      {"SelectPort", g_variant_new("(u)", 2u), "org.orrendel.Orrendel1.Error.NoSwitch: No KVM switch is connected."},
      {"SetAutoScan", g_variant_new("(b)", TRUE), "org.orrendel.Orrendel1.Error.NoSwitch: No KVM switch is connected."},
  };
  for (const Refused& refused : withNone) EXPECT_EQ(peer->Call(refused.method, refused.arguments), refused.error);
  EXPECT_EQ(peer->Property("PortCount"), "uint32 0");
  EXPECT_EQ(peer->Property("SelectedPort"), "uint32 0");
  // The text GVariant gives an empty dictionary, with its type in front because there is no entry
  // to tell it from. The numbers fall to 0 in the same way, so a reader never sees the values of
  // the switch that is gone.
  EXPECT_EQ(peer->Property("Switch"), "@a{sv} {}");
}

// A switch that stops answering its commands: SelectPort is an error that says so, and switch N
// says it and exits 1, rather than waiting for a port the switch never reports.
TEST_F(OnTheBus, ACommandTheSwitchDoesNotAnswerIsAnErrorAndSwitchSaysSo) {
  // Both kinds of switch go through the same steps, each with a fresh program, and both must give
  // the same error.
  for (const char* kind : {"hid", "usb"}) {
    ASSERT_NO_FATAL_FAILURE(Start(std::string(kind) + ":4"));
    // The answer still says plugged in: the switch stays present and only its replies are missing,
    // which is why the error is SwitchDidNotAnswer and not NoSwitch.
    ASSERT_TRUE(program->Ask("hang", "switch: " + std::string(kind) + ", 4 ports, plugged in\n")) << program->Output();
    EXPECT_EQ(peer->Call("SelectPort", g_variant_new("(u)", 2u)),
              "org.orrendel.Orrendel1.Error.SwitchDidNotAnswer: The switch did not take the command: it refused it or "
              "did not answer.");
    const Finished selected = RunToTheEnd({"switch", "3"}, {"", {"LANGUAGE=de"}});
    EXPECT_EQ(selected.status, 1) << kind;
    EXPECT_EQ(selected.error,
              "orrendel: Der Umschalter hat den Befehl nicht angenommen: er hat ihn abgelehnt oder nicht geantwortet.\n")
        << kind;
    EXPECT_EQ(peer->Property("SelectedPort"), "uint32 1") << kind;
    program->Send("quit");
    EXPECT_EQ(program->Wait(), 0) << kind;
    // The name must be free before the next round. A program started while it is still owned would
    // hand over to the old one and end.
    ASSERT_TRUE(Eventually([&] { return !peer->NameOwned(); }));
  }
}

// Auto-scan is a menu item that turns over each time it is chosen, so the call has to compare
// first. Traced: off asked while off leaves it off, on turns it on, and on asked again leaves it
// on.
TEST_F(OnTheBus, SetAutoScanChoosesTheItemOnlyWhenItsStateDiffers) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(peer->Call("SetAutoScan", g_variant_new("(b)", FALSE)), "");
  program->Send("switch");
  EXPECT_TRUE(program->WaitForOutput("auto-scan off")) << program->Output();
  EXPECT_EQ(peer->Call("SetAutoScan", g_variant_new("(b)", TRUE)), "");
  EXPECT_TRUE(peer->WaitForChange("AutoScan", "true"));
  program->Send("switch");
  EXPECT_TRUE(program->WaitForOutput("auto-scan on")) << program->Output();
  EXPECT_EQ(peer->Call("SetAutoScan", g_variant_new("(b)", TRUE)), "");
  program->Send("switch");
  EXPECT_TRUE(program->WaitForOutput("auto-scan on")) << "chosen again, it would be off: " << program->Output();
}

// Each auto-scan subcommand leaves the property, and the switch itself, as it asked: toggle
// turns over what the switch does now, on and off make sure of their state.
TEST_F(OnTheBus, AutoScanToggleOnAndOffLeaveThePropertyAndTheSwitchAsAsked) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The word given to auto-scan, then what the property and the console's view of the switch must
  // say after it.
  struct Step {
    const char* word;
    const char* property;
    const char* onTheSwitch;
  };
  // Each step starts from the state the one before it left, beginning with off. The repeated on,
  // and the off that follows a toggle to off, are the cases where the command must do nothing; the
  // last toggle shows that they did not upset the state.
  const Step steps[] = {{"toggle", "true", "auto-scan on"},  {"toggle", "false", "auto-scan off"},
                        {"on", "true", "auto-scan on"},      {"on", "true", "auto-scan on"},
                        {"toggle", "false", "auto-scan off"}, {"off", "false", "auto-scan off"},
                        {"toggle", "true", "auto-scan on"}};
  for (const Step& step : steps) {
    const Finished finished = RunToTheEnd({"auto-scan", step.word});
    EXPECT_EQ(finished.status, 0) << step.word << ": " << finished.error;
    EXPECT_EQ(peer->Property("AutoScan"), step.property) << "after auto-scan " << step.word;
    program->Send("switch");
    EXPECT_TRUE(program->WaitForOutput(step.onTheSwitch)) << "after auto-scan " << step.word << ":\n"
                                                          << program->Output();
  }
}

// None of these changes comes from a D-Bus call, so the signals must come from watching the
// program's state rather than from the methods that set it.
TEST_F(OnTheBus, PropertiesChangedFollowsAHotKeyADockChoiceAnUnplugAndARePlug) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(program->Ask("hotkey 2", "pressed Ctrl+Alt+2\n"));
  EXPECT_TRUE(peer->WaitForChange("SelectedPort", "uint32 2"));
  program->Send("dock Computer 4");
  EXPECT_TRUE(peer->WaitForChange("SelectedPort", "uint32 4"));
  program->Send("dock Start Auto-Scan");
  EXPECT_TRUE(peer->WaitForChange("AutoScan", "true"));
  ASSERT_TRUE(program->Ask("unplug", "switch: hid, 4 ports, unplugged\n"));
  EXPECT_TRUE(peer->WaitForChange("SwitchPresent", "false"));
  ASSERT_TRUE(program->Ask("plug", "switch: hid, 4 ports, plugged in\n"));
  EXPECT_TRUE(peer->WaitForChange("SwitchPresent", "true"));
}

// Quit has to be answered before the program ends: the caller sees success and not a lost
// connection. Only then are the exit status and the release of the name checked.
TEST_F(OnTheBus, ShowSettingsShowsTheSettingsWindowAndQuitEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(peer->Call("ShowSettings"), "");
  EXPECT_TRUE(program->Ask("form", "window \"")) << program->Output();
  EXPECT_EQ(peer->Call("Quit"), "");
  EXPECT_EQ(program->Wait(), 0) << program->Error();
  EXPECT_TRUE(Eventually([&] { return !peer->NameOwned(); }));
}

TEST_F(OnTheBus, ASecondStartShowsTheSettingsOfTheFirstAndEndsWithoutOpeningTheSwitch) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // This start asks for no front end, yet it succeeds, because what counts is whether the running
  // one has a window to show. The opposite case is in
  // SettingsAndASecondStartSayThatAnOrrendelWithoutAFrontEndHasNoWindowToShow.
  const Finished second = RunToTheEnd({"--switch", "hid:4", "--front-end", "none"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.output, kHandedOver);
  EXPECT_EQ(second.error, "") << "the program never started, so it wrote nothing";
  EXPECT_TRUE(program->Ask("form", "window \"")) << program->Output();
}

TEST_F(OnTheBus, ReplaceAsksTheFirstToQuitAndTakesOver) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The unique name of the connection, remembered because the well-known name reads the same
  // before and after the change. A different owner is the proof that the second one took over.
  const std::string first = peer->NameOwner();
  ProgramSession second({"--switch", "hid:4", "--front-end", "none", "--replace"});
  EXPECT_EQ(program->Wait(), 0) << program->Error();
  EXPECT_NE(program->Error().find(kReplaced), std::string::npos) << "the one replaced says why it quits:\n"
                                                                 << program->Error();
  ASSERT_TRUE(second.WaitForError(kStartupLines)) << second.Error();
  // Both halves are needed: if nobody owned the name for a moment, a comparison with the first
  // owner alone could pass too early.
  EXPECT_TRUE(Eventually([&] { return peer->NameOwned() && peer->NameOwner() != first; }));
  EXPECT_TRUE(Eventually([&] { return peer->Property("SelectedPort") == "uint32 1"; }));
}

// --replace takes the name as GLib applications replace each other: at once, even from one that
// does not answer (stopped); the one replaced quits with status 0 once it runs and learns that.
TEST_F(OnTheBus, ReplaceTakesTheNameAtOnceAndTheReplacedOneQuitsOnceItLearnsItLostIt) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string first = peer->NameOwner();
  // A stopped process cannot answer or release anything, so the second one can only get the name
  // by taking it.
  program->Signal(SIGSTOP);
  ProgramSession second({"--switch", "hid:4", "--front-end", "none", "--replace"});
  // Both results are collected while the first is still stopped and checked after it goes on.
  // Waiting for the name after SIGCONT would no longer show that it was taken without the first
  // one's help.
  const bool started = second.WaitForError(kStartupLines);
  const bool taken = Eventually([&] { return peer->NameOwned() && peer->NameOwner() != first; });
  program->Signal(SIGCONT);
  EXPECT_TRUE(started) << second.Error();
  EXPECT_TRUE(taken);
  EXPECT_EQ(program->Wait(), 0) << program->Error();
  EXPECT_TRUE(Eventually([&] { return peer->Property("SelectedPort") == "uint32 1"; }));
}

// A --replace whose own start would fail (a settings folder that cannot be made, no display for
// the gtk front end) says why and leaves the running one running, owning the name.
TEST_F(OnTheBus, AReplaceThatCouldNotStartLeavesTheRunningOneAsItIs) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string first = peer->NameOwner();
  TemporaryDirectory places;
  // An ordinary file stands where a parent folder is needed. Making a folder below it fails even
  // for root, which taking away write permission would not ensure.
  const std::filesystem::path notAFolder = places.path / "file";
  std::ofstream(notAFolder) << "";
  const std::vector<std::string> failing[] = {
      {"--switch", "hid:4", "--front-end", "none", "--replace", "--config-dir", (notAFolder / "settings").string()},
      {"--switch", "hid:4", "--front-end", "gtk", "--replace"},
  };
  for (const std::vector<std::string>& arguments : failing) {
    // The two display variables are listed by name alone, for the case of the gtk front end; the
    // other case fails on its settings folder whatever the display.
    ProgramSession second(arguments, {"", {"DISPLAY", "WAYLAND_DISPLAY"}});
    EXPECT_EQ(second.Wait(), 1) << arguments.back() << second.Error();
    EXPECT_NE(second.Error(), "") << arguments.back();
    // The check comes after the failed start has ended, so it covers its whole life: the name must
    // still belong to the first connection, and the first program must still answer its console
    // and hold its switch.
    EXPECT_EQ(peer->NameOwner(), first) << second.Error();
    EXPECT_TRUE(program->Ask("switch", "switch: hid, 4 ports, plugged in")) << program->Output();
  }
  program->Send("quit");
  EXPECT_EQ(program->Wait(), 0) << program->Error();
}

TEST_F(OnTheBus, OfTwoStartedAtOnceOneOwnsTheNameAndTheSwitchAndTheOtherHandsOver) {
  // With a front end, so that the one handed over to shows its settings window.
  ProgramSession one({"--switch", "hid:4", "--front-end", "console"});
  ProgramSession other({"--switch", "hid:4", "--front-end", "console"});
  ASSERT_TRUE(Eventually([&] { return peer->NameOwned(); }));
  // One of the two goes on running, so its wait is expected to run out without giving 0. The limit
  // is short for that reason, as the test always spends it once.
  const int oneStatus = one.Wait(std::chrono::seconds(3)), otherStatus = other.Wait(std::chrono::seconds(3));
  // True only when exactly one of them ended with status 0. Which one wins the name is left open,
  // and the references below sort them by role.
  ASSERT_TRUE((oneStatus == 0) != (otherStatus == 0)) << oneStatus << " " << otherStatus;
  ProgramSession& handedOver = oneStatus == 0 ? one : other;
  ProgramSession& running = oneStatus == 0 ? other : one;
  EXPECT_EQ(handedOver.Output(), kHandedOver);
  EXPECT_EQ(handedOver.Error(), "");
  // The one that stayed must have opened the switch. The empty error output of the other shows
  // that it ended before it came that far.
  EXPECT_TRUE(running.WaitForError("HIDDeviceAdded: Found device")) << running.Error();
  EXPECT_EQ(peer->Call("Quit"), "");
  EXPECT_EQ(running.Wait(), 0);
}

// Each subcommand against the running one: its exit status and what it prints, byte for byte.
struct Subcommand {
  // Shared by several tables: the command line after the program's name, and the exact result
  // expected of it.
  std::vector<std::string> arguments;
  int status;
  std::string output, error;
};

// Each row is a test of its own, with a fresh bus and a fresh program. That is why rows such as
// quit, switch 3 or auto-scan on cannot disturb the ones that follow.
class SubcommandAgainstTheRunningOne : public OnTheBus, public testing::WithParamInterface<Subcommand> {};

TEST_P(SubcommandAgainstTheRunningOne, ExitsWithItsStatusAndItsLines) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const Finished finished = RunToTheEnd(GetParam().arguments);
  EXPECT_EQ(finished.status, GetParam().status);
  EXPECT_EQ(finished.output, GetParam().output);
  EXPECT_EQ(finished.error, GetParam().error);
}

// The statuses fall into three groups: 0 when the action was done, 1 when it was understood but
// refused, 2 when the command line itself is wrong. So switch 9 and switch 0 give 1, being numbers
// the switch does not have, while switch two gives 2 and the usage text.
INSTANTIATE_TEST_SUITE_P(
    Subcommands, SubcommandAgainstTheRunningOne,
    testing::Values(
        Subcommand{{"status"}, 0, kFourPortStatus, ""}, Subcommand{{"switch", "3"}, 0, "", ""},
        Subcommand{{"switch", "2", "--wait"}, 0, "", ""},
        Subcommand{{"switch", "9"}, 1, "", "orrendel: The switch has 4 ports; there is no port 9.\n"},
        Subcommand{{"switch", "0"}, 1, "", "orrendel: Ports are numbered from 1; there is no port 0.\n"},
        Subcommand{{"switch", "two"}, 2, "",
                   std::string("orrendel: 'two' is not a port number; ports are 1 to 4\n") + kUsage},
        Subcommand{{"switch"}, 2, "", std::string("orrendel: switch needs a port: 1 to 4, next or previous\n") + kUsage},
        Subcommand{{"switch", "next"}, 0, "", ""}, Subcommand{{"switch", "previous", "--wait"}, 0, "", ""},
        Subcommand{{"status", "--yaml"}, 2, "", std::string("orrendel: status does not take '--yaml'\n") + kUsage},
        Subcommand{{"stauts"}, 2, "", std::string("orrendel: unknown command 'stauts'\n") + kUsage},
        Subcommand{{"swtich", "2"}, 2, "", std::string("orrendel: unknown command 'swtich'\n") + kUsage},
        Subcommand{{"auto-scan", "on"}, 0, "", ""}, Subcommand{{"auto-scan", "toggle"}, 0, "", ""},
        Subcommand{{"auto-scan", "off"}, 0, "", ""},
        Subcommand{{"auto-scan", "maybe"}, 2, "", std::string("orrendel: auto-scan needs on, off or toggle\n") + kUsage},
        Subcommand{{"settings"}, 0, "", ""}, Subcommand{{"quit"}, 0, "", ""}));

TEST_F(OnTheBus, StatusInJsonHasStableKeysForScripts) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const Finished status = RunToTheEnd({"status", "--json"});
  ASSERT_EQ(status.status, 0) << status.error;
  // The parser owns the whole tree. The objects and arrays taken from it below are borrowed and
  // stay valid only until it is released at the end.
  JsonParser* parser = json_parser_new();
  ASSERT_TRUE(json_parser_load_from_data(parser, status.output.c_str(), -1, nullptr)) << status.output;
  JsonObject* object = json_node_get_object(json_parser_get_root(parser));
  EXPECT_TRUE(json_object_get_boolean_member(object, "switch_present"));
  EXPECT_EQ(json_object_get_int_member(object, "port_count"), 4);
  EXPECT_EQ(json_array_get_length(json_object_get_array_member(object, "available_ports")), 4u);
  EXPECT_EQ(json_object_get_int_member(object, "selected_port"), 1);
  EXPECT_EQ(json_object_get_int_member(object, "settled_port"), 1);
  EXPECT_FALSE(json_object_get_boolean_member(object, "auto_scan"));
  JsonObject* device = json_object_get_object_member(object, "switch");
  EXPECT_STREQ(json_object_get_string_member(device, "kind"), "hid");
  // JSON has no hexadecimal numbers, so the text holds 4309 and 21760; they are written in
  // hexadecimal here to match what status prints.
  EXPECT_EQ(json_object_get_int_member(device, "vendor_id"), 0x10d5);
  EXPECT_EQ(json_object_get_int_member(device, "product_id"), 0x5500);
  JsonArray* keys = json_object_get_array_member(object, "hot_keys");
  // An ASSERT, because the next line reaches for the element at index 1, which is port 2, and
  // needs it to exist.
  ASSERT_EQ(json_array_get_length(keys), 4u);
  EXPECT_STREQ(json_object_get_string_member(json_array_get_object_element(keys, 1), "key"), "Ctrl+Alt+2");
  g_object_unref(parser);
}

// The property is read once, with no waiting, right after the command has ended. That only works
// if switch holds on until the switch itself has reported the port.
TEST_F(OnTheBus, SwitchExitsOnceTheSwitchReportsThePortAndTheSubcommandsShowIt) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(RunToTheEnd({"switch", "4"}).status, 0);
  EXPECT_EQ(peer->Property("SelectedPort"), "uint32 4") << "selected when switch ends";
  program->Send("switch");
  EXPECT_TRUE(program->WaitForOutput("  port: selected 4")) << program->Output();
}

// A USB vendor-protocol switch is polled as a HID switch is: --wait sees it settle, and the
// tile and the interface follow a hot key and a Dock choice too.
TEST_F(OnTheBus, ForAUSBSwitchSwitchWaitsUntilItHasSettledAndTheTileFollowsEveryChange) {
  ASSERT_NO_FATAL_FAILURE(Start("usb:4"));
  // Without --wait the command ends at the selected port; with it, at the settled one. SettledPort
  // is therefore read directly below, while the later hot key and Dock choices need WaitForChange.
  const Finished switched = RunToTheEnd({"switch", "2", "--wait"});
  EXPECT_EQ(switched.status, 0) << switched.error;
  EXPECT_EQ(switched.error, "");
  EXPECT_EQ(peer->Property("SettledPort"), "uint32 2") << "settled when switch --wait ends";
  EXPECT_TRUE(program->WaitForOutput("Dock: pc2 (port 2)\n")) << program->Output();
  ASSERT_TRUE(program->Ask("hotkey 3", "pressed Ctrl+Alt+3\n"));
  EXPECT_TRUE(peer->WaitForChange("SettledPort", "uint32 3"));
  EXPECT_TRUE(program->WaitForOutput("Dock: pc3 (port 3)\n")) << program->Output();
  program->Send("dock Computer 4");
  EXPECT_TRUE(peer->WaitForChange("SettledPort", "uint32 4"));
  EXPECT_TRUE(program->WaitForOutput("Dock: pc4 (port 4)\n")) << program->Output();
  const Finished status = RunToTheEnd({"status"});
  EXPECT_EQ(status.status, 0) << status.error;
  EXPECT_NE(status.output.find("Selected: port 4\nSettled: port 4\n"), std::string::npos) << status.output;
}

// status's lines as watch's one line.
std::string OneLine(std::string lines) {
  // Replaces each newline but the final one, so "a\nb\n" becomes "a; b\n". The text must end in a
  // newline: the loop stops when the newline it finds is the last character.
  for (size_t at = lines.find('\n'); at + 1 < lines.size(); at = lines.find('\n', at)) lines.replace(at, 1, "; ");
  return lines;
}

// The complete first object of watch --json, compared byte for byte, so the order of the keys
// counts as well. A registered hot key has no "same_as" entry; that key appears only where two
// ports share one.
const char kFourPortJson[] =
    "{\"switch_present\":true,\"port_count\":4,\"available_ports\":[1,2,3,4],\"selected_port\":1,"
    "\"settled_port\":1,\"auto_scan\":false,\"switch\":{\"kind\":\"hid\",\"vendor_id\":4309,"
    "\"product_id\":21760},\"hot_keys\":[{\"port\":1,\"key\":\"Ctrl+Alt+1\"},{\"port\":2,\"key\":"
    "\"Ctrl+Alt+2\"},{\"port\":3,\"key\":\"Ctrl+Alt+3\"},{\"port\":4,\"key\":\"Ctrl+Alt+4\"}],\"computer_names\":{},"
    "\"hot_key_states\":[{\"port\":1,\"state\":\"registered\",\"key\":\"Ctrl+Alt+1\"},{\"port\":2,\"state\":"
    "\"registered\",\"key\":\"Ctrl+Alt+2\"},{\"port\":3,\"state\":\"registered\",\"key\":\"Ctrl+Alt+3\"},"
    "{\"port\":4,\"state\":\"registered\",\"key\":\"Ctrl+Alt+4\"}]}\n";

TEST_F(OnTheBus, WatchPrintsTheStateThenOneLinePerChangeUntilOrrendelQuits) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ProgramSession watch({"watch"});
  ProgramSession watchJson({"watch", "--json"});
  // The first line comes once each follows the changes.
  ASSERT_TRUE(watch.WaitForOutput(OneLine(kFourPortStatus))) << watch.Output() << watch.Error();
  ASSERT_TRUE(watchJson.WaitForOutput(kFourPortJson)) << watchJson.Output() << watchJson.Error();
  // Compared with the whole output after the wait, so an additional line or a second copy of the
  // state would show up here.
  EXPECT_EQ(watch.Output(), OneLine(kFourPortStatus)) << "the state first, on one line";
  EXPECT_EQ(watchJson.Output(), kFourPortJson) << "the state first, as one object";
  ASSERT_TRUE(program->Ask("hotkey 3", "pressed Ctrl+Alt+3\n"));
  // The selection and the settling come in one change or two, as the tile follows.
  EXPECT_TRUE(watch.WaitForOutput("Selected: port 3")) << watch.Output();
  EXPECT_TRUE(watch.WaitForOutput("Settled: port 3\n")) << watch.Output();
  // An object for a change begins with a property that changed. The first object began with
  // switch_present and held the whole state.
  EXPECT_TRUE(watchJson.WaitForOutput("{\"selected_port\":3,")) << watchJson.Output();
  EXPECT_TRUE(watchJson.WaitForOutput("\"settled_port\":3}\n")) << watchJson.Output();
  program->Send("quit");
  EXPECT_EQ(program->Wait(), 0);
  // Without --follow, the end of Orrendel ends watch too, and with status 1, so that a script can
  // tell it from a watch that was ended on request.
  EXPECT_EQ(watch.Wait(), 1);
  EXPECT_EQ(watch.Error(), "orrendel: Orrendel has quit.\n");
  EXPECT_EQ(watchJson.Wait(), 1);
}

TEST_F(OnTheBus, WatchFollowWaitsForOrrendelAndFollowsItAcrossARestartAndAReplaceUntilInterrupted) {
  // Started before there is any Orrendel. Without --follow this would end at once with status 1;
  // here it prints a line for the absence and waits for the name to be owned.
  ProgramSession watch({"watch", "--follow"});
  ProgramSession watchJson({"watch", "--json", "--follow"});
  ASSERT_TRUE(watch.WaitForOutput("Orrendel: not running\n")) << watch.Output() << watch.Error();
  ASSERT_TRUE(watchJson.WaitForOutput("{\"running\":false}\n")) << watchJson.Output() << watchJson.Error();
  ASSERT_NO_FATAL_FAILURE(Start());
  // The two parts are joined by "; ", which means the full state was printed again on one line, as
  // for a fresh start, and not only what changed.
  EXPECT_TRUE(watch.WaitForOutput("Selected: port 1; Settled: port 1")) << watch.Output();
  EXPECT_TRUE(watchJson.WaitForOutput("\"selected_port\":1,\"settled_port\":1")) << watchJson.Output();
  ASSERT_TRUE(program->Ask("hotkey 2", "pressed Ctrl+Alt+2\n"));
  EXPECT_TRUE(watch.WaitForOutput("Settled: port 2\n")) << watch.Output();
  // A restart: not running, then the new one's state.
  program->Send("quit");
  ASSERT_EQ(program->Wait(), 0);
  EXPECT_TRUE(watch.WaitForOutput("Orrendel: not running\n")) << watch.Output();
  EXPECT_TRUE(watchJson.WaitForOutput("{\"running\":false}\n")) << watchJson.Output();
  // The simulated switch starts anew on port 1, so seeing port 1 after port 2 shows that watch
  // read the state of the new program instead of keeping the old one.
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_TRUE(watch.WaitForOutput("Selected: port 1; Settled: port 1")) << watch.Output();
  ASSERT_TRUE(program->Ask("hotkey 4", "pressed Ctrl+Alt+4\n"));
  EXPECT_TRUE(watch.WaitForOutput("Settled: port 4\n")) << watch.Output();
  // --replace: the new one's state, whose simulated switch starts on port 1 again.
  ProgramSession replacing({"--switch", "hid:4", "--front-end", "none", "--replace"});
  EXPECT_EQ(program->Wait(), 0) << program->Error();
  EXPECT_TRUE(watch.WaitForOutput("Selected: port 1; Settled: port 1")) << watch.Output();
  EXPECT_TRUE(watchJson.WaitForOutput("\"selected_port\":1,\"settled_port\":1")) << watchJson.Output();
  // The replacing Orrendel has no console to type a hot key into, so the bus is used to change the
  // port. The line that follows shows watch is attached to the new owner.
  EXPECT_EQ(peer->Call("SelectPort", g_variant_new("(u)", 3u)), "");
  EXPECT_TRUE(watch.WaitForOutput("Settled: port 3\n")) << watch.Output();
  for (ProgramSession* each : {&watch, &watchJson}) {
    // Before the handler is in place, SIGTERM would simply kill the process, and the status of 0
    // expected below could not be had.
    ASSERT_TRUE(each->WaitUntilCatching(SIGTERM));
    each->Signal(SIGTERM);
    EXPECT_EQ(each->Wait(), 0) << "interrupted, it ends as asked";
    EXPECT_EQ(each->Error(), "");
  }
  EXPECT_EQ(peer->Call("Quit"), "");
  EXPECT_EQ(replacing.Wait(), 0);
}

TEST_F(OnTheBus, SwitchNextAndPreviousTakeTheAvailablePortsInTurnAroundTheEnds) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(program->Ask("computer 3 off", "available 1 2 4\n")) << program->Output();
  program->Send("dock");  // the person looks at the Dock menu, which no longer lists port 3
  ASSERT_TRUE(peer->WaitForChange("AvailablePorts", "[uint32 1, 2, 4]"));
  // With ports 1, 2 and 4 available and port 1 selected, next gives 2, then 4 because 3 is passed
  // over, then 1 around the end. From there previous gives 4 around the other end, and then 2.
  const std::pair<const char*, const char*> steps[] = {
      {"next", "uint32 2"}, {"next", "uint32 4"}, {"next", "uint32 1"}, {"previous", "uint32 4"}, {"previous", "uint32 2"},
  };
  for (const auto& [direction, selected] : steps) {
    const Finished finished = RunToTheEnd({"switch", direction});
    EXPECT_EQ(finished.status, 0) << direction << ": " << finished.error;
    EXPECT_EQ(peer->Property("SelectedPort"), selected) << direction;
  }
}

TEST_F(OnTheBus, SettingsAndASecondStartSayThatAnOrrendelWithoutAFrontEndHasNoWindowToShow) {
  ASSERT_NO_FATAL_FAILURE(Start("hid:4", "none"));
  EXPECT_EQ(peer->Call("ShowSettings"), std::string("org.orrendel.Orrendel1.Error.NoWindow: ") + kNoWindow);
  const Finished settings = RunToTheEnd({"settings"});
  EXPECT_EQ(settings.status, 1);
  EXPECT_EQ(settings.output, "");
  EXPECT_EQ(settings.error, std::string("orrendel: ") + kNoWindow + "\n");
  // The front end named here belongs to the new process and does not help: the start is handed to
  // the running Orrendel, which has none. The refusal comes back as status 1, and the line about
  // the shown window must not be printed.
  const Finished second = RunToTheEnd({"--switch", "hid:4", "--front-end", "gtk"});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.output, "") << "no window was shown";
  EXPECT_EQ(second.error, std::string("orrendel: ") + kNoWindow + "\n");
  EXPECT_EQ(peer->Call("Quit"), "");
  EXPECT_EQ(program->Wait(), 0);
}

TEST_F(OnTheBus, ARefusalIsSaidFromTheErrorsNameInTheLanguageOfTheCommandNotOfTheRunningOne) {
  // The language of the running one is set explicitly, so the test does not depend on the language
  // of the person who runs it.
  ASSERT_NO_FATAL_FAILURE(Start("hid:4", "console", {"", {"LANGUAGE=en"}}));
  EXPECT_EQ(peer->Call("SelectPort", g_variant_new("(u)", 7u)),
            "org.orrendel.Orrendel1.Error.NoSuchPort: The switch has 4 ports; there is no port 7.")
      << "the running one speaks English";
  const ProgramStart german{"", {"LANGUAGE=de"}};
  // The words must be the command's own: the running one sends English messages, so German output
  // can only be made from the error's name. The numbers, 4 ports and port 7, still have to be
  // right in it.
  const Subcommand cases[] = {
      {{"switch", "7"}, 1, "", "orrendel: Der Umschalter hat 4 Anschlüsse; Anschluss 7 gibt es nicht.\n"},
      {{"switch", "0"}, 1, "", "orrendel: Anschlüsse werden ab 1 gezählt; Anschluss 0 gibt es nicht.\n"},
  };
  for (const Subcommand& each : cases) {
    const Finished finished = RunToTheEnd(each.arguments, german);
    EXPECT_EQ(finished.status, each.status) << each.arguments[1];
    EXPECT_EQ(finished.output, each.output) << each.arguments[1];
    EXPECT_EQ(finished.error, each.error) << each.arguments[1];
  }
  ASSERT_TRUE(program->Ask("unplug", "switch: hid, 4 ports, unplugged\n"));
  ASSERT_TRUE(peer->WaitForChange("SwitchPresent", "false"));
  const Finished noSwitch = RunToTheEnd({"auto-scan", "on"}, german);
  EXPECT_EQ(noSwitch.status, 1);
  EXPECT_EQ(noSwitch.error, "orrendel: Kein KVM-Umschalter ist angeschlossen.\n");
}

// An Orrendel of another version, speaking French: a refusal whose name the command line knows
// is said in the command's language, one it does not know as its message came.
TEST_F(OnTheBus, ARefusalOfANameTheCommandLineDoesNotKnowIsSaidAsItsMessage) {
  // Just enough of the interface to take the two calls the commands make. It is static so that the
  // lambda below can use it without a capture.
  static const char kXml[] =
      "<node><interface name='org.orrendel.Orrendel1'><method name='SelectPort'><arg type='u' direction='in'/>"
      "</method><method name='SetAutoScan'><arg type='b' direction='in'/></method></interface></node>";
  BusService other(bus->Address(), "org.orrendel.Orrendel", [](GDBusConnection* connection) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
           GDBusMethodInvocation* invocation, gpointer) {
          // SetAutoScan is refused with a name the command line knows, so its French text must not
          // appear. Any other method, which here means SelectPort, gets an unknown name, and then
          // the message is all there is to show.
          if (std::string(method) == "SetAutoScan") {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.orrendel.Orrendel1.Error.NoSwitch",
                                                       "Aucun commutateur KVM n’est branché.");
          } else {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.orrendel.Orrendel1.Error.Asleep",
                                                       "Le commutateur dort ; appuyez sur son bouton.");
          }
        },
        nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection, "/org/orrendel/Orrendel", node->interfaces[0], &vtable, nullptr,
                                      nullptr, nullptr);
    // The registration holds its own reference to the interface's description, so the node can be
    // let go here.
    g_dbus_node_info_unref(node);
  });
  ASSERT_TRUE(other.Serving());
  const ProgramStart german{"", {"LANGUAGE=de"}};
  const Finished known = RunToTheEnd({"auto-scan", "on"}, german);
  EXPECT_EQ(known.status, 1);
  EXPECT_EQ(known.error, "orrendel: Kein KVM-Umschalter ist angeschlossen.\n");
  const Finished unknown = RunToTheEnd({"switch", "2"}, german);
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.error, "orrendel: Le commutateur dort ; appuyez sur son bouton.\n");
}

// Usage errors, before any Orrendel or bus is looked for: one line that says what is wrong,
// beginning with "orrendel:", and exit status 2.
TEST(CommandLine, SaysExactlyWhatIsWrong) {
  // The first three are wrong subcommands and end with the usage text; the last three are wrong
  // options and end after their own line. --log followed by --front-end counts as a missing value:
  // the next option is not taken for a file name.
  const Subcommand cases[] = {
      {{"stauts"}, 2, "", std::string("orrendel: unknown command 'stauts'\n") + kUsage},
      {{"switch", "two"}, 2, "", std::string("orrendel: 'two' is not a port number; ports are 1 to 4\n") + kUsage},
      {{"auto-scan", "maybe"}, 2, "", std::string("orrendel: auto-scan needs on, off or toggle\n") + kUsage},
      {{"--autostart", "maybe"}, 2, "", "orrendel: --autostart 'maybe' is not accepted: on or off\n"},
      {{"--log", "--front-end", "none"},
       2,
       "",
       "orrendel: --log needs a value: the file for the diagnostics, or - for standard error\n"},
      {{"--frontend", "none"},
       2,
       "",
       "orrendel: unknown option '--frontend'; accepted: --switch, --front-end, --tile-window, --autostart, "
       "--dock-image, --config-dir, --log, --replace, --list-devices, --help, --version\n"},
  };
  for (const Subcommand& each : cases) {
    const Finished finished = RunToTheEnd(each.arguments);
    EXPECT_EQ(finished.status, each.status) << each.arguments[0];
    EXPECT_EQ(finished.output, each.output) << each.arguments[0];
    EXPECT_EQ(finished.error, each.error) << each.arguments[0];
  }
  // In the person's language.
  const Subcommand german[] = {
      {{"swtich", "2"},
       2,
       "",
       "orrendel: unbekannter Befehl 'swtich'\nAufruf: orrendel [OPTION]... | orrendel switch N|next|previous "
       "[--wait] | status [--json] | watch [--json] [--follow] | auto-scan on|off|toggle | settings | quit | "
       "shortcuts install|remove|print sway|hyprland|i3\n"},
      {{"--autostart", "maybe"}, 2, "", "orrendel: --autostart 'maybe' wird nicht angenommen: on oder off\n"},
  };
  for (const Subcommand& each : german) {
    const Finished finished = RunToTheEnd(each.arguments, {"", {"LANGUAGE=de"}});
    EXPECT_EQ(finished.status, each.status) << each.arguments[0];
    EXPECT_EQ(finished.error, each.error) << each.arguments[0];
  }
}

// With none running: switch, status and auto-scan start one of their own for the one action.
class WithNoneRunning : public OnTheBus {};

TEST_F(WithNoneRunning, StatusSwitchAndAutoScanStartOneOfTheirOwn) {
  // With no running Orrendel to ask, the commands must still give the same output, status and
  // wording as they do against one: the status text and the refusal of port 6 match the forms used
  // in the tests above.
  const Finished status = RunToTheEnd({"status"});
  EXPECT_EQ(status.status, 0) << status.error;
  EXPECT_EQ(status.output, kFourPortStatus);
  EXPECT_EQ(status.error, "") << "the program's own diagnostics are in the log";
  const Finished selected = RunToTheEnd({"switch", "3"});
  EXPECT_EQ(selected.status, 0) << selected.error;
  EXPECT_EQ(selected.output, "");
  const Finished refused = RunToTheEnd({"switch", "6"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.error, "orrendel: The switch has 4 ports; there is no port 6.\n");
  EXPECT_EQ(RunToTheEnd({"auto-scan", "on"}).status, 0);
  EXPECT_FALSE(peer->NameOwned()) << "the subcommand's own Orrendel is not on the bus";
}

// Starting an Orrendel for these would make no sense, as each needs one that goes on running. They
// end with status 1, not 2, because the command line itself was correct.
TEST_F(WithNoneRunning, SettingsWatchAndQuitSayThatOrrendelIsNotRunning) {
  const Subcommand cases[] = {
      {{"settings"}, 1, "", kNotRunning},
      {{"watch", "--json"}, 1, "", kNotRunning},
      {{"quit"}, 1, "", "orrendel: Orrendel is not running.\n"},
  };
  for (const Subcommand& each : cases) {
    const Finished finished = RunToTheEnd(each.arguments);
    EXPECT_EQ(finished.status, each.status) << each.arguments[0];
    EXPECT_EQ(finished.output, each.output) << each.arguments[0];
    EXPECT_EQ(finished.error, each.error) << each.arguments[0];
  }
}

TEST(WithoutASessionBus, OrrendelRunsAsBeforeAndSaysSoInOneLine) {
  // With an address in the environment the program would join that bus, possibly the one of the
  // person's own session, and the test would show something else.
  ASSERT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  ProgramSession program({"--switch", "hid:4", "--front-end", "console"});
  ASSERT_TRUE(program.WaitForOutput("Dock: pc1 (port 1)\n")) << program.Output() << program.Error();
  EXPECT_TRUE(program.WaitForError(
      "Orrendel: no session bus; the D-Bus interface and the orrendel commands are not served.\n"))
      << program.Error();
  // Checked after the line about the missing bus has arrived, so it also shows that this line
  // comes after the two startup lines and not before or between them.
  EXPECT_TRUE(program.Error().starts_with(kStartupLines)) << program.Error();
  // Having no bus at all is treated as having no Orrendel on it: status runs one of its own, and
  // settings says that none is running although one is, since it cannot be reached.
  const Finished status = RunToTheEnd({"status"});
  EXPECT_EQ(status.status, 0) << status.error;
  EXPECT_EQ(status.output, kFourPortStatus);
  const Finished settings = RunToTheEnd({"settings"});
  EXPECT_EQ(settings.status, 1);
  EXPECT_EQ(settings.error, kNotRunning);
  program.Send("quit");
  EXPECT_EQ(program.Wait(), 0);
}

TEST(Help, IsSaidInTheLanguageOfThePerson) {
  // Help that was asked for goes to standard output with status 0. The usage text after a mistake
  // goes to standard error with status 2.
  const Finished help = RunToTheEnd({"--help"}, {"", {"LANGUAGE=de"}});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.output.starts_with("Aufruf: Orrendel [OPTION]...\nSteuert einen USB-KVM-Umschalter")) << help.output;
  for (const char* line : {"  --help     diese Hilfe zeigen und beenden\n", "\norrendel BEFEHL: das laufende Orrendel",
                           "  switch next|previous     den nächsten oder vorigen verfügbaren Anschluss wählen",
                           "Exit-Status: 0 erledigt"})
    EXPECT_NE(help.output.find(line), std::string::npos) << line << " in\n" << help.output;
}

TEST(Help, ListsTheSubcommands) {
  const Finished help = RunToTheEnd({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* line : {"  switch N [--wait]", "  switch next|previous ", "  status [--json]", "  watch [--json]",
                           "  watch --follow ", "  auto-scan on|off|toggle", "  settings ", "  quit ", "  --replace"})
    EXPECT_NE(help.output.find(line), std::string::npos) << line << " in\n" << help.output;
}

// An owner of the name that serves the interface, with none of its properties.
void ServeTheInterfaceWithNoProperties(GDBusConnection* connection) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml("<node><interface name='org.orrendel.Orrendel1'/></node>", nullptr);
  // Holds no handlers. The interface described above declares no methods or properties, so there
  // is nothing for them to be called for.
  static const GDBusInterfaceVTable kNothing = {};
  g_dbus_connection_register_object(connection, "/org/orrendel/Orrendel", node->interfaces[0], &kNothing, nullptr,
                                    nullptr, nullptr);
  g_dbus_node_info_unref(node);
}

// A running Orrendel that does not answer (stopped): a second start gives up at once, saying so.
TEST_F(OnTheBus, ASecondStartAgainstAnInstanceThatDoesNotAnswerGivesUpSayingSo) {
  ASSERT_NO_FATAL_FAILURE(Start());
  program->Signal(SIGSTOP);
  ProgramSession second({"--switch", "hid:4", "--front-end", "none"});
  // The limit lies below GLib's 25 seconds, so the test passes only if Orrendel sets a shorter
  // time of its own for the call that hands over.
  const int status = second.Wait(std::chrono::seconds(15));  // GLib's own wait is 25 s
  program->Signal(SIGCONT);
  EXPECT_EQ(status, 1) << second.Error();
  EXPECT_EQ(second.Error(),
            "Orrendel: cannot own the name org.orrendel.Orrendel on the session bus: the other side did not answer "
            "in time\n");
}

// A running Orrendel that does not answer (stopped), or an owner of the name that serves no
// state: status says so and shows no state as if it had been read.
TEST_F(OnTheBus, StatusAgainstAnInstanceThatDoesNotAnswerSaysSoAndShowsNoState) {
  ASSERT_NO_FATAL_FAILURE(Start());
  program->Signal(SIGSTOP);
  ProgramSession status({"status"});
  // Status is collected while the other is still stopped, and the other is woken before the
  // checks. It must be running again to take the quit below.
  const int stopped = status.Wait(std::chrono::seconds(15));
  program->Signal(SIGCONT);
  EXPECT_EQ(stopped, 1) << status.Output() << status.Error();
  EXPECT_EQ(status.Output(), "");
  EXPECT_EQ(status.Error(), "orrendel: the running Orrendel did not answer: the other side did not answer in time\n");
  program->Send("quit");
  EXPECT_EQ(program->Wait(), 0);

  // The real Orrendel had to quit first so that this owner can have the name. It registers no
  // object, so the state cannot be read; the reason given differs from the one for a stopped
  // program, and only the beginning of the line is compared.
  BusService owner(bus->Address(), "org.orrendel.Orrendel", [](GDBusConnection*) {});
  ASSERT_TRUE(owner.Serving());
  for (const char* subcommand : {"status", "watch"}) {
    const Finished unread = RunToTheEnd({subcommand});
    EXPECT_EQ(unread.status, 1) << subcommand;
    EXPECT_EQ(unread.output, "") << subcommand;
    EXPECT_TRUE(unread.error.starts_with("orrendel: the running Orrendel did not answer: ")) << unread.error;
  }
}

// Run on its own (no Orrendel running), a subcommand cut short by SIGINT or SIGTERM ends with
// the shell's status for that signal, not as if it had been done.
TEST_F(WithNoneRunning, AnInterruptedSubcommandEndsWithTheSignalsStatus) {
  // A shell reports a death by signal as 128 plus its number: 128 + 2 is 130 for SIGINT, and 128 +
  // 15 is 143 for SIGTERM.
  for (const auto& [signal, expected] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    TemporaryDirectory state;
    // Uses its own log folder instead of RunToTheEnd, which returns only when the command has
    // ended and leaves no moment to send the signal.
    ProgramSession own({"switch", "2", "--wait"}, {"", {"XDG_STATE_HOME=" + state.path.string()}});
    // The signal must find the program's handler in place. Sent earlier, it would end the process
    // by its default action, and the program's own ending would not be tested.
    ASSERT_TRUE(own.WaitUntilCatching(signal));
    own.Signal(signal);
    EXPECT_EQ(own.Wait(), expected) << strsignal(signal) << own.Error();
  }
}

// Whoever owns the name may send a PropertiesChanged of another shape: watch ignores it, with
// one line, and goes on following the changes.
TEST_F(OnTheBus, WatchIgnoresAPropertiesChangedOfAnotherShape) {
  BusService owner(bus->Address(), "org.orrendel.Orrendel", ServeTheInterfaceWithNoProperties);
  ASSERT_TRUE(owner.Serving());
  // Sends the signal to all on the bus and flushes, so that it has left this process before the
  // next step begins. The parameters are passed on as they are, which lets a test send a shape
  // that a real owner would not.
  const auto announce = [&](GVariant* parameters) {
    g_dbus_connection_emit_signal(owner.Connection(), nullptr, "/org/orrendel/Orrendel",
                                  "org.freedesktop.DBus.Properties", "PropertiesChanged", parameters, nullptr);
    g_dbus_connection_flush_sync(owner.Connection(), nullptr, nullptr);
  };
  // Builds the regular shape: the interface, the changed properties, and an empty list of
  // invalidated ones. That list needs its type written out, as an empty array does not show what
  // it would hold.
  const auto selected = [](guint32 port) {
    return g_variant_new_parsed("('org.orrendel.Orrendel1', {'SelectedPort': <%u>}, @as [])", port);
  };
  ProgramSession watch({"watch"});
  // A signal sent before watch has subscribed is lost, and the test cannot see when that happens.
  // So it is sent again on each try, with a second to see whether it was printed.
  ASSERT_TRUE(Eventually([&] {
    announce(selected(2));
    return watch.WaitForOutput("Selected: port 2", std::chrono::seconds(1));
  })) << watch.Output() << watch.Error();
  // Three ways to be wrong: a tuple with one member, a list of names where the dictionary belongs,
  // and a proper dictionary whose port is a string instead of a number.
  for (const char* misshapen : {"('org.orrendel.Orrendel1',)", "('org.orrendel.Orrendel1', ['SelectedPort'])",
                                "('org.orrendel.Orrendel1', {'SelectedPort': <'three'>})"})
    announce(g_variant_new_parsed(misshapen));
  // Signals from one sender arrive in order, so once port 3 is printed the three wrong ones have
  // been dealt with, and the error output can be examined.
  announce(selected(3));
  EXPECT_TRUE(watch.WaitForOutput("Selected: port 3")) << watch.Output() << watch.Error();
  const std::string ignored = "Orrendel: ignored a org.freedesktop.DBus.Properties.PropertiesChanged signal";
  EXPECT_NE(watch.Error().find(ignored), std::string::npos) << watch.Error();
  // The first and the last place of the text are the same, so it was written once, although three
  // wrong signals were sent.
  EXPECT_EQ(watch.Error().find(ignored), watch.Error().rfind(ignored)) << watch.Error();
}

}  // namespace

namespace {

// Put in place whole, as an editor saving does, so that no half-written file is read.
void WriteComputersFile(const std::string& folder, const std::string& text) {
  const std::string file = folder + "/computers.conf";
  TemporaryDirectory::Write(file + ".new", text);
  chmod((file + ".new").c_str(), 0600);
  std::filesystem::rename(file + ".new", file);
}

TEST_F(OnTheBus, TheComputersNamesFollowTheFileIntoTheInterfaceAndStatus) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(peer->Property("ComputerNames"), "@a{us} {}");
  WriteComputersFile(program->Directory(), "# the desk\n[Computer 2]\nName=Work laptop\n");
  EXPECT_TRUE(Eventually([&] { return peer->Property("ComputerNames") == "{uint32 2: 'Work laptop'}"; }))
      << peer->Property("ComputerNames");
  const Finished status = RunToTheEnd({"status"});
  EXPECT_EQ(status.status, 0) << status.error;
  EXPECT_NE(status.output.find("\nName of port 2: Work laptop\n"), std::string::npos) << status.output;

  WriteComputersFile(program->Directory(), "[Computer 2]\nName=Work laptop\nno key here\n");
  EXPECT_TRUE(program->WaitForError(program->Directory() + "/computers.conf is refused: line 3: ")) << program->Error();
  EXPECT_TRUE(Eventually([&] { return peer->Property("ComputerNames") == "@a{us} {}"; }));
  program->Send("quit");
  EXPECT_EQ(program->Wait(), 0);
}

TEST_F(OnTheBus, TheCommandOfTheComputersFileRunsOnceTheSwitchHasSettledSayingWhoAskedForIt) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // The value is a list separated by semicolons: sh, -c and the script. The shell fills in the
  // three variables from the environment Orrendel gives the command, and what it prints comes back
  // on Orrendel's standard error, where the test can read it.
  WriteComputersFile(program->Directory(),
                     "[General]\nRun=sh;-c;echo \"on $ORRENDEL_PORT from $ORRENDEL_PREVIOUS_PORT by $ORRENDEL_SOURCE\"\n");
  const Finished switched = RunToTheEnd({"switch", "3", "--wait"});
  ASSERT_EQ(switched.status, 0) << switched.error;
  // The expected line depends on who runs the tests, as root is common in containers: there the
  // command must not run at all, and a line says so.
  if (geteuid() == 0) {
    EXPECT_TRUE(program->WaitForError("Orrendel: commands of the computers' file are never run as root\n"))
        << program->Error();
  } else {
    EXPECT_TRUE(program->WaitForError("Orrendel: the command of any port (sh): on 3 from 1 by command-line\n"))
        << program->Error();
    // The second change has another source and another previous port: 3, where the first one
    // ended. It shows that both are worked out anew for each change.
    ASSERT_TRUE(program->Ask("key ctrl+option+2", "Dock: pc2 (port 2)\n")) << program->Output();
    EXPECT_TRUE(program->WaitForError("Orrendel: the command of any port (sh): on 2 from 3 by hotkey\n"))
        << program->Error();
  }
  program->Send("quit");
  EXPECT_EQ(program->Wait(), 0);
}

}  // namespace
// A "HOTKEY.CFG" of four records: each key code (little-endian) and its name.
std::string HotKeyFile(const std::vector<std::pair<uint32_t, std::string>>& keys) {
  std::string bytes;
  for (const auto& [code, name] : keys) {
    // Shifting takes the lowest byte first, which gives little-endian order whatever the byte
    // order of the machine that runs the test.
    for (int b = 0; b < 4; ++b) bytes += static_cast<char>(code >> (8 * b));
    std::string record = name;
    // Fills the name up with zero bytes to its fixed width. A name longer than 36 bytes would be
    // cut, which keeps the records that follow in their places.
    record.resize(36, '\0');
    bytes += record;
  }
  return bytes;
}

// A file that gives two ports one key still loads; the second port's key is shown for what it
// is, in every place, until the dialog gives that port a key of its own.
TEST_F(OnTheBus, AKeyTheFileGivesTwoPortsIsShownAsTheFirstPortsKeyEverywhere) {
  ProgramStart start;
  // Ports 1 and 2 both get code 18. The first port in order keeps the key, and port 2 is the one
  // that has to be reported as not working.
  start.files = {{"HOTKEY.CFG", HotKeyFile({{18, "1"}, {18, "1"}, {20, "3"}, {21, "4"}})}};
  ASSERT_NO_FATAL_FAILURE(Start("hid:4", "console", start));
  EXPECT_EQ(peer->Property("PortCount"), "uint32 4");
  // Port 2 is left out here, since a client that reads HotKeys expects keys that work.
  // HotKeyStates below keeps all four ports and names port 1 as the one that has the key.
  EXPECT_EQ(peer->Property("HotKeys"), "[(uint32 1, 'Ctrl+Alt+1'), (3, 'Ctrl+Alt+3'), (4, 'Ctrl+Alt+4')]")
      << "the signature and meaning stay: the keys in force";
  EXPECT_EQ(peer->Property("HotKeyStates"),
            "[(uint32 1, 'registered', 'Ctrl+Alt+1', uint32 0), (2, 'same-key', 'Ctrl+Alt+1', 1), "
            "(3, 'registered', 'Ctrl+Alt+3', 0), (4, 'registered', 'Ctrl+Alt+4', 0)]");
  EXPECT_TRUE(program->Ask("hotkey", "port 1: Ctrl+Alt+1\nport 2: Ctrl+Alt+1 (not working: the same key as "
                                     "Computer 1's)\nport 3: Ctrl+Alt+3\n"))
      << program->Output();

  const Finished status = RunToTheEnd({"status"});
  EXPECT_NE(status.output.find("Hot key for port 1: Ctrl+Alt+1\nHot key for port 2: Ctrl+Alt+1 (not working: the "
                               "same key as Computer 1's)\nHot key for port 3: Ctrl+Alt+3\n"),
            std::string::npos)
      << status.output;
  ProgramStart german;
  german.environment = {"LANGUAGE=de"};
  const Finished inGerman = RunToTheEnd({"status"}, german);
  EXPECT_NE(inGerman.output.find("(funktioniert nicht: dieselbe Taste wie die von Rechner 1)"), std::string::npos)
      << inGerman.output;
  const Finished json = RunToTheEnd({"status", "--json"});
  // Only the entry of port 2 carries "same_as", holding the number of the port that has the key.
  // Scripts can thus follow the clash without reading the words meant for people.
  EXPECT_NE(json.output.find("\"hot_key_states\":[{\"port\":1,\"state\":\"registered\",\"key\":\"Ctrl+Alt+1\"},"
                             "{\"port\":2,\"state\":\"same-key\",\"key\":\"Ctrl+Alt+1\",\"same_as\":1},"),
            std::string::npos)
      << json.output;

  program->Send("menu Preferences");
  // As the change awaited below shows, this field belongs to port 2. It starts with the shared
  // key, given by name alone; Ctrl+Alt is added where the whole hot key is shown.
  ASSERT_TRUE(program->Ask("focus HOTG 3", "text field HOTG 3: \"1\", focused\n")) << program->Output();
  ASSERT_TRUE(program->Ask("press f5", "text field HOTG 3: \"F5\", focused\n")) << program->Output();
  ASSERT_TRUE(program->Ask("ok", "no window is shown\n")) << program->Output();
  // The change is awaited after the dialog was closed with ok. Port 2 must go from same-key to
  // registered with its last number back at 0, and the other three must keep the keys they had.
  EXPECT_TRUE(peer->WaitForChange("HotKeyStates",
                                  "[(uint32 1, 'registered', 'Ctrl+Alt+1', uint32 0), (2, 'registered', "
                                  "'Ctrl+Alt+F5', 0), (3, 'registered', 'Ctrl+Alt+3', 0), (4, 'registered', "
                                  "'Ctrl+Alt+4', 0)]"));
}
