// The monitors switched with the KVM switch, through a display backend of the tests' own on the
// virtual clock: before the KVM command when Orrendel starts the switch, after settling when
// the switch moves by itself; the read-back and the one retry; a monitor that does not answer;
// three monitors set at once; matching by EDID; the permission line.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "AttachedUSBSwitch.h"
#include "Eventually.h"
#include "TestDisplays.h"
#include "RunningApplication.h"
#include "StderrCapture.h"
#include "app/KVMSwitch.h"
#include "carbon/UserSide.h"
#include "control/Control.h"
#include "displays/Capabilities.h"
#include "displays/MonitorSwitching.h"
#include "frontends/dbus/Properties.h"
#include "hid/HIDDiscovery.h"
#include "system/Clock.h"

namespace vclock = platform::clock;
namespace control = platform::control;
namespace displays = platform::displays;
using displays::FoundMonitor;
using displays::MonitorInput;
using platform::devices::SimulatedUSBSwitch;

namespace {

constexpr UInt32 kKeyTwo = 19;  // Ctrl+Alt+2: port 2's hot key

// The monitors' lines among the program's.
std::string DisplaysLines(const std::string& text) {
  // Goes line by line, keeping each newline. A last line without one ends at the end of the text,
  // so the loop stops there. "a\nDisplays: b\n" gives "Displays: b\n".
  std::string lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(at, 9, "Displays:") == 0) lines += text.substr(at, end - at);
    at = end;
  }
  return lines;
}

// The USB switch on port 1, with the monitors of `wanted` configured for port 2 (and one input
// each for ports 3 and 4).
class MonitorSwitching : public AttachedUSBSwitch {
 protected:
  // A test that fails early may leave a set waiting inside the backend, so it is let go here.
  // heard is cleared because the observer outlives this fixture and must not write to a vector
  // that is gone.
  void TearDown() override {
    backend->LetSetsGo();
    heard = nullptr;
  }

  void Start() {
    // The first lambda reads wanted each time a port is asked about, so a test may replace it
    // before Start. The second gives the backend away: owned is null afterwards, and the tests go
    // on through the plain pointer backend.
    switching = std::make_unique<displays::MonitorSwitching>(
        [this](unsigned port) {
          if (port == 2) return wanted;
          // Ports 3 and 4 match the same monitor as port 2 but with other values, 0x12 and 0x03,
          // so a recorded set shows which port it was for.
          if (port == 3) return std::vector<MonitorInput>{{{"", "U2720", ""}, {0x60, 0x12, true}}};
          if (port == 4) return std::vector<MonitorInput>{{{"", "U2720", ""}, {0x60, 0x03, true}}};
          return std::vector<MonitorInput>{};
        },
        [this](std::string&) { return std::unique_ptr<displays::DisplayBackend>(std::move(owned)); });
    // Observers stay for the life of the process: this one tells the test that runs now.
    static const bool observing = [] {
      displays::OnMonitorLines([](const std::string& line) {
        if (heard) heard->push_back(line);
      });
      return true;
    }();
    (void)observing;
    // Set before Follow, so that a line told from then on already lands in this test's vector.
    heard = &told;
    switching->Follow();
  }
  // The loop's passes until the KVM command has reached the switch (real time, bounded).
  bool RunUntilCommandSent(std::size_t before) {
    // The caller counts the received messages before asking for the switch; taking the count
    // afterwards could miss a command already sent and wait in vain. Each try makes one pass of
    // the loop without blocking.
    return Eventually([&] {
      RunCurrentEventLoop(0);
      return usbSwitch.Received().size() > before;
    });
  }

  std::unique_ptr<TestDisplays> owned = std::make_unique<TestDisplays>();
  // Members are initialised in the order declared, so owned must stay above this line. The pointer
  // remains the tests' way to the backend after owned has been moved from.
  TestDisplays* backend = owned.get();
  // Empty fields match anything, so this picks a monitor by "U2720" in its model and gives feature
  // 0x60 the value 0x11.
  std::vector<MonitorInput> wanted{{{"", "U2720", ""}, {0x60, 0x11, true}}};
  std::vector<std::string> told;
  std::unique_ptr<displays::MonitorSwitching> switching;
  // Static, so that the observer can reach it without capturing a fixture.
  static inline std::vector<std::string>* heard = nullptr;
};

// A way Orrendel starts the switch to port 2; `told` is set once the way says it is done
// (at once for a person's key press and menu choice).
struct StartOfTheSwitch {
  // Also the suffix of the test's name, so it must be unique among the ways and made of letters,
  // digits or underscores.
  const char* name;
  std::function<void(bool& told)> start;
};

class MonitorsFirst : public MonitorSwitching, public testing::WithParamInterface<StartOfTheSwitch> {};

TEST_P(MonitorsFirst, TheMonitorsAreSetBeforeTheKVMCommandAndTheLoopRunsMeanwhile) {
  backend->Add(5, "DEL", "DELL U2720Q");
  // Set before Start, while no set can be running yet, so the very first one is held.
  backend->holdingSets = true;
  Start();
  const std::size_t before = usbSwitch.Received().size();
  bool told = false;
  GetParam().start(told);
  // Without this wait the check below could pass merely because the set had not begun.
  ASSERT_TRUE(backend->WaitForSetsAtOnce(1));
  // Gives a command sent too early the chance to show itself, and shows that the loop is not
  // blocked by the held set.
  for (int pass = 0; pass < 3; ++pass) RunCurrentEventLoop(0);
  EXPECT_EQ(usbSwitch.Received().size(), before) << "the KVM command waits for the monitor's set";
  backend->LetSetsGo();
  ASSERT_TRUE(RunUntilCommandSent(before));
  EXPECT_TRUE(told);
  EXPECT_EQ(backend->Calls().front().what, "set 0x11");
  // The simulated switch counts ports from 0, so port 2 is 1.
  EXPECT_EQ(usbSwitch.SelectedPort(), 1) << "port 2";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MonitorsFirst,
    testing::Values(
        StartOfTheSwitch{"HotKey",
                         [](bool& told) {
                           told = platform::user::PressKey(kKeyTwo, controlKey | optionKey) == noErr;
                         }},
        StartOfTheSwitch{"DockMenu",
                         [](bool& told) {
                           // A failed assertion here leaves just this lambda; told then stays
                           // false, and the test body's own check of it fails as well.
                           ASSERT_TRUE(platform::user::OpenDockMenu().has_value());
                           told = platform::user::ChooseDockMenuItem(4) == noErr;  // "Computer 2"
                         }},
        // The interface's and the command line's way: its outcome only once the command was sent.
        StartOfTheSwitch{"Control",
                         [](bool& told) {
                           // The callback keeps a reference to the test's local variable, so it
                           // has to run before the test body ends; the loop passes made while
                           // waiting for the command give it the chance.
                           control::SelectPort(2, [&told](control::Outcome outcome) {
                             told = outcome.refusal == control::Refusal::kDone;
                           });
                           EXPECT_FALSE(told) << "not while the monitor's set is under way";
                         }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MonitorSwitching, TheCommandsGoInTheOrderAskedForSoTheSwitchEndsWhereThePersonAskedLast) {
  backend->Add(5, "DEL", "DELL U2720Q");
  backend->holdingSets = true;
  Start();
  const std::size_t before = usbSwitch.Received().size();
  ASSERT_EQ(platform::user::PressKey(kKeyTwo, controlKey | optionKey), noErr);
  ASSERT_TRUE(backend->WaitForSetsAtOnce(1));
  // On its own this key press sends its command at once, as the next test shows; here it must not
  // overtake the round still waiting for its monitor.
  ASSERT_EQ(platform::user::PressKey(18, controlKey | optionKey), noErr);  // port 1: no monitors
  RunCurrentEventLoop(0);
  EXPECT_EQ(usbSwitch.Received().size(), before) << "port 1's command waits behind port 2's";
  backend->LetSetsGo();
  ASSERT_TRUE(Eventually([&] {
    RunCurrentEventLoop(0);
    // Waits for both commands: after the first alone the switch would still stand on port 2.
    return usbSwitch.Received().size() >= before + 2;
  }));
  EXPECT_EQ(usbSwitch.SelectedPort(), 0) << "port 1, asked for last";
}

TEST_F(MonitorSwitching, APortWithoutMonitorsSwitchesAtOnce) {
  Start();
  const std::size_t before = usbSwitch.Received().size();
  ASSERT_EQ(platform::user::PressKey(18, controlKey | optionKey), noErr);  // port 1
  EXPECT_GT(usbSwitch.Received().size(), before);
  EXPECT_TRUE(backend->Calls().empty());
}

TEST_F(MonitorSwitching, TheSwitchsOwnButtonSetsTheMonitorsOnceTheNewPortHasSettled) {
  backend->Add(5, "DEL", "DELL U2720Q");
  Start();
  RunUntil(5.5);  // the first tick: port 1 settled
  ASSERT_EQ(control::State().settledPort, 1u);
  // Counted from 0 as well: button 1 is port 2.
  usbSwitch.PressButton(1);
  RunUntil(6.5);
  EXPECT_TRUE(backend->Calls().empty()) << "not before the poll saw the port settle";
  RunUntil(7.5);
  ASSERT_EQ(control::State().settledPort, 2u);
  // The set is made on another thread, so reaching the virtual time is not enough; this waits in
  // real time for the call to be recorded.
  ASSERT_TRUE(backend->WaitForCalls(1));
  EXPECT_EQ(backend->Calls().front().what, "set 0x11");
}

TEST_F(MonitorSwitching, AMonitorThatIgnoresTheFirstSetIsReadBackAndSetOnceMore) {
  // The ignored set still returns success and leaves the input at 0x0F, so the read-back alone can
  // reveal it. The second set takes, and the last get reads 0x11.
  backend->Add(5, "DEL", "DELL U2720Q", Behaviour::kIgnoresFirstSet);
  Start();
  ASSERT_EQ(platform::user::PressKey(kKeyTwo, controlKey | optionKey), noErr);
  ASSERT_TRUE(backend->WaitForCalls(4));
  const std::vector<Call> calls = backend->Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].what, "set 0x11");
  EXPECT_EQ(calls[1].what, "get");
  EXPECT_EQ(calls[2].what, "set 0x11");
  EXPECT_EQ(calls[3].what, "get");
  EXPECT_GE(calls[1].at - calls[0].at, vclock::kPerSecond) << "read back once the monitor had time";
  // Counted from the first set, not from the read-back between them.
  EXPECT_EQ(calls[2].at - calls[0].at, 3 * vclock::kPerSecond) << "the retry 3 s after the first set";
  EXPECT_EQ(backend->monitors.at(5).input, 0x11);
  // A monitor that came round on the retry is not reported.
  EXPECT_TRUE(told.empty());
}

// Ports 2, 3 and 4 asked for one after the other while the monitor's first set is under way.
TEST_F(MonitorSwitching, ANewerSwitchEndsTheReadBackAndTheRetryOfTheOneBeforeAndASetNotBegunIsMoot) {
  backend->Add(5, "DEL", "DELL U2720Q", Behaviour::kIgnoresFirstSet);
  backend->holdingSets = true;
  Start();
  ASSERT_EQ(platform::user::PressKey(kKeyTwo, controlKey | optionKey), noErr);
  ASSERT_TRUE(backend->WaitForSetsAtOnce(1));
  ASSERT_EQ(platform::user::PressKey(20, controlKey | optionKey), noErr);  // Ctrl+Alt+3
  // Forgetting the monitors makes port 4's round detect again. The detection count going from 1 to
  // 2 is then the sign that port 3's round, queued earlier, has been dealt with, and the held set
  // can be let go.
  switching->Redetect();  // so that port 4's round shows when the detection thread reached it
  ASSERT_EQ(platform::user::PressKey(21, controlKey | optionKey), noErr);  // Ctrl+Alt+4
  ASSERT_TRUE(backend->WaitForDetections(2)) << "port 3's set handed in before it";
  backend->LetSetsGo();
  // The held 0x11 is the set this monitor ignores. The next, 0x03, is its second and takes, so the
  // one read-back agrees and no retry follows. Port 3's 0x12 would show up between them if it were
  // sent.
  ASSERT_TRUE(backend->WaitForCalls(3));
  ASSERT_TRUE(Eventually([&] {
    RunCurrentEventLoop(0);
    return usbSwitch.SelectedPort() == 3;
  })) << "port 4, each round's KVM command sent in turn";
  std::vector<std::string> what;
  for (const Call& call : backend->Calls()) what.push_back(call.what);
  EXPECT_EQ(what, (std::vector<std::string>{"set 0x11", "set 0x03", "get"}))
      << "port 2's input never set again, port 3's never sent";
  EXPECT_EQ(backend->monitors.at(5).input, 0x03);
}

TEST_F(MonitorSwitching, AMonitorThatDoesNotAnswerIsSaidOnceAndTheSwitchGoesAhead) {
  backend->Add(5, "DEL", "DELL U2720Q", Behaviour::kSilent);
  Start();
  // The second press finds the monitor still silent and must add no further line: the text taken
  // below holds the line once for both presses.
  for (int press = 0; press < 2; ++press) {
    const std::size_t before = usbSwitch.Received().size();
    ASSERT_EQ(platform::user::PressKey(kKeyTwo, controlKey | optionKey), noErr);
    ASSERT_TRUE(RunUntilCommandSent(before)) << press;
  }
  const std::string line =
      "Displays: the monitor DEL DELL U2720Q (serial S5) on /dev/i2c-5 does not answer (DDCRC_RETRIES); the switch "
      "goes ahead without it\n";
  EXPECT_EQ(DisplaysLines(quiet.Take()), line);
  // The observer is told through the loop, so passes are made until the line arrives.
  ASSERT_TRUE(Eventually([&] {
    RunCurrentEventLoop(0);
    return !told.empty();
  }));
  // The observer gets the line without the newline that standard error has, hence one character
  // less.
  EXPECT_EQ(told, std::vector<std::string>{line.substr(0, line.size() - 1)});
}

TEST_F(MonitorSwitching, ThreeMonitorsAreSetAtOnce) {
  // Replaced before Start; three empty fields match whatever monitor is found.
  wanted = {{{"", "", ""}, {0x60, 0x11, true}}};  // every monitor
  for (int bus : {4, 5, 6}) backend->Add(bus, "DEL", "DELL P2419H");
  backend->holdingSets = true;
  Start();
  const std::size_t before = usbSwitch.Received().size();
  ASSERT_EQ(platform::user::PressKey(kKeyTwo, controlKey | optionKey), noErr);
  // Held sets stay under way, so the count reaches 3 only if none waits for another. Sets made in
  // turn would stop at 1 and the wait would run out after 10 seconds.
  ASSERT_TRUE(backend->WaitForSetsAtOnce(3)) << "each monitor's set on a thread of its own";
  backend->LetSetsGo();
  ASSERT_TRUE(RunUntilCommandSent(before));
  // Three sets and three read-backs.
  ASSERT_TRUE(backend->WaitForCalls(6));
  for (const Call& call : backend->Calls()) {
    if (call.what != "get") continue;
    // The first recorded call is a set, and it serves as the starting time for all three monitors:
    // each read-back falls exactly one virtual second after it.
    EXPECT_EQ(call.at, backend->Calls().front().at + vclock::kPerSecond) << "read back together";
  }
}

TEST_F(MonitorSwitching, AnI2cDeviceThisUserCannotOpenIsNamedWithItsFix) {
  backend->Add(5, "DEL", "DELL U2720Q");
  // Bus 5 still answers, so one refused device neither hides the other monitor nor holds up the
  // command.
  backend->refused = {"/dev/i2c-7"};
  Start();
  const std::size_t before = usbSwitch.Received().size();
  ASSERT_EQ(platform::user::PressKey(kKeyTwo, controlKey | optionKey), noErr);
  ASSERT_TRUE(RunUntilCommandSent(before));
  EXPECT_EQ(DisplaysLines(quiet.Take()),
            "Displays: no permission to open /dev/i2c-7: install the ddcutil package's udev rule or add yourself to "
            "the i2c group (see README, \"Switching the monitors too\")\n");
}

TEST_F(MonitorSwitching, TheMonitorsFoundAreKeptForTheInterfaceAndToldWhenTheyDiffer) {
  backend->Add(5, "DEL", "DELL U2720Q");
  int toldFound = 0;
  displays::OnMonitorsFound([&toldFound] { ++toldFound; });
  Start();
  EXPECT_TRUE(displays::FoundMonitors().empty()) << "nothing detected before a port with monitors";
  // Two presses, so that a second detection or a second telling of the same monitors would show in
  // the count.
  for (int press = 0; press < 2; ++press) {
    const std::size_t before = usbSwitch.Received().size();
    ASSERT_EQ(platform::user::PressKey(kKeyTwo, controlKey | optionKey), noErr);
    ASSERT_TRUE(RunUntilCommandSent(before));
  }
  // One more pass, for a telling that still waits in the loop.
  RunCurrentEventLoop(0);
  ASSERT_EQ(displays::FoundMonitors().size(), 1u);
  EXPECT_EQ(displays::FoundMonitors()[0], backend->monitors.at(5).found);
  EXPECT_EQ(toldFound, 1) << "detected once, kept";
  // Takes over a floating reference, so that the single unref at the end releases the value.
  GVariant* value = g_variant_ref_sink(platform::dbus::MonitorsValue(displays::FoundMonitors()));
  gchar* text = g_variant_print(value, TRUE);
  // Printed with type annotations: the current input 0x0F is 15 and the offered inputs 0x0F and
  // 0x11 are 15 and 17. In an array just the first element carries the type.
  EXPECT_STREQ(text, "[(5, 'DEL', 'DELL U2720Q', 'S5', uint16 15, [uint16 15, 17])]");
  g_free(text);
  g_variant_unref(value);
}

TEST(MonitorMatch, EachFieldIsASubstringOfTheEDIDsInAnyCase) {
  const FoundMonitor monitor{5, "DEL", "DELL U2720Q", "7XYZ123", 0x0F, {}};
  struct Case {
    displays::MonitorMatch match;
    bool matches;
  };
  // All three fields must fit: the last case has the right manufacturer and model and fails on the
  // serial alone, as "8" is not in "7XYZ123".
  const Case cases[] = {
      {{"", "", ""}, true},          {{"del", "", ""}, true},      {{"", "u2720", ""}, true},
      {{"", "", "XYZ"}, true},       {{"DEL", "U2720Q", "7XYZ123"}, true},
      {{"GSM", "", ""}, false},      {{"", "P2419", ""}, false},  {{"DEL", "U2720Q", "8"}, false},
  };
  for (const Case& each : cases)
    EXPECT_EQ(displays::Matches(each.match, monitor), each.matches)
        << each.match.manufacturer << "/" << each.match.model << "/" << each.match.serial;
}

TEST(Capabilities, TheInputsAreTheValuesListedForFeature60) {
  // The values in the brackets after 60 are hexadecimal; the lists behind 14 and D6 must not leak
  // into the result.
  EXPECT_EQ(displays::OfferedInputs("(prot(monitor)type(LCD)vcp(02 04 10 12 14(05 08 0B) 60(0F 11 12) D6(01 04))"
                                    "mccs_ver(2.1))"),
            (std::vector<std::uint16_t>{0x0F, 0x11, 0x12}));
  // A display may leave feature 60 out altogether; the result is then empty rather than an error.
  EXPECT_TRUE(displays::OfferedInputs("(prot(monitor)vcp(10 12 D6(01 04)))").empty());
  // Here 60 stands inside the brackets of 14, so the depth of the brackets decides whether a
  // number is a feature or a value.
  EXPECT_TRUE(displays::OfferedInputs("(vcp(14(60 61) 62))").empty()) << "60 as another feature's value";
  // A text cut off in the middle of the list gives nothing, not the values read so far.
  EXPECT_TRUE(displays::OfferedInputs("(vcp(60(0F 11").empty()) << "unclosed";
  EXPECT_TRUE(displays::OfferedInputs("").empty());
}

}  // namespace
