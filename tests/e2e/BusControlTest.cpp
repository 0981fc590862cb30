// The running Orrendel on a session bus of the test's own: its D-Bus interface, one instance,
// and the orrendel subcommands, all with the built executable. Real time: each wait has a
// generous timeout and asserts nothing about speed.
#include <gtest/gtest.h>
#include <json-glib/json-glib.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "BusPeer.h"
#include "BusService.h"
#include "Eventually.h"
#include "ProgramSession.h"
#include "SessionBus.h"

namespace {

const char kStartupLines[] =
    "Orrendel is running natively on an Intel-based Macintosh computer\n"
    "Orrendel is running on a Little Endian Byte Order CPU\n";
const char kUsage[] =
    "Usage: orrendel [OPTION]... | orrendel switch N [--wait] | status [--json] | watch [--json] | "
    "auto-scan on|off|toggle | settings | quit\n";
const char kHandedOver[] = "Orrendel is already running; its settings window is shown.\n";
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

// A subcommand run to its end.
struct Finished {
  int status;
  std::string output, error;
};

Finished RunToTheEnd(const std::vector<std::string>& arguments) {
  ProgramSession command(arguments);
  const int status = command.Wait(std::chrono::seconds(30));
  return {status, command.Output(), command.Error()};
}

// A session bus of the test's own, and on it the program with a simulated four-port HID switch
// and the console (for hot keys, the Dock menu and plugging), once it owns the name and the
// Dock shows port 1.
class OnTheBus : public testing::Test {
 protected:
  void SetUp() override {
    if (!SessionBus::Installed()) GTEST_SKIP() << "skipped: dbus-daemon is not installed";
    bus = std::make_unique<SessionBus>();
    ASSERT_FALSE(bus->Address().empty()) << bus->Problem();
    peer = std::make_unique<BusPeer>();
    ASSERT_TRUE(peer->Connected());
  }
  void TearDown() override {
    peer.reset();
    bus.reset();
  }
  void Start(const std::string& switchChoice = "hid:4") {
    program.emplace(std::vector<std::string>{"--switch", switchChoice, "--front-end", "console"});
    ASSERT_TRUE(program->WaitForOutput("Dock: pc1 (port 1)\n")) << program->Output() << program->Error();
    ASSERT_TRUE(Eventually([&] { return peer->NameOwned(); })) << program->Error();
    ASSERT_TRUE(Eventually([&] { return peer->Property("SwitchPresent") == "true"; }));
  }

  std::unique_ptr<SessionBus> bus;
  std::unique_ptr<BusPeer> peer;
  std::optional<ProgramSession> program;
};

TEST_F(OnTheBus, EveryPropertyReadsWhatThePersonSees) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(peer->Property("SwitchPresent"), "true");
  EXPECT_EQ(peer->Property("PortCount"), "uint32 4");
  EXPECT_EQ(peer->Property("AvailablePorts"), "[uint32 1, 2, 3, 4]");
  EXPECT_EQ(peer->Property("SelectedPort"), "uint32 1");
  EXPECT_EQ(peer->Property("SettledPort"), "uint32 1");
  EXPECT_EQ(peer->Property("AutoScan"), "false");
  EXPECT_EQ(peer->Property("Switch"),
            "{'kind': <'hid'>, 'vendor-id': <uint16 4309>, 'product-id': <uint16 21760>}");
  EXPECT_EQ(peer->Property("HotKeys"),
            "[(uint32 1, 'Ctrl+Alt+1'), (2, 'Ctrl+Alt+2'), (3, 'Ctrl+Alt+3'), "
            "(4, 'Ctrl+Alt+4')]");
  const std::string served = peer->Introspection();
  for (const char* member : {"SelectPort", "SetAutoScan", "ShowSettings", "Quit", "HotKeys", "a(us)"})
    EXPECT_NE(served.find(member), std::string::npos) << member << " in\n" << served;
}

TEST_F(OnTheBus, ATwoPortSwitchShowsTwoPorts) {
  ASSERT_NO_FATAL_FAILURE(Start("usb:2"));
  EXPECT_EQ(peer->Property("PortCount"), "uint32 2");
  EXPECT_EQ(peer->Property("AvailablePorts"), "[uint32 1, 2]");
  EXPECT_EQ(peer->Property("Switch"), "{'kind': <'usb'>, 'vendor-id': <uint16 3318>, 'product-id': <uint16 27393>}");
  EXPECT_EQ(peer->Call("SelectPort", g_variant_new("(u)", 3u)),
            "org.orrendel.Orrendel1.Error.NoSuchPort: The switch has 2 ports; there is no port 3.");
}

TEST_F(OnTheBus, SelectPortSwitchesAndTheSelectedThenTheSettledPortFollow) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(peer->Call("SelectPort", g_variant_new("(u)", 3u)), "");
  EXPECT_TRUE(peer->WaitForChange("SelectedPort", "uint32 3"));
  EXPECT_TRUE(program->WaitForOutput("Dock: pc3 (port 3)\n")) << program->Output();
  EXPECT_TRUE(peer->WaitForChange("SettledPort", "uint32 3"));
  program->Send("switch");
  EXPECT_TRUE(program->WaitForOutput("  port: selected 3")) << program->Output();
}

TEST_F(OnTheBus, RefusedCallsAreErrorsThatSayWhy) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Refused {
    const char* method;
    GVariant* arguments;
    std::string error;
  };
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
  ASSERT_TRUE(peer->WaitForChange("SwitchPresent", "false"));
  const Refused withNone[] = {
      {"SelectPort", g_variant_new("(u)", 2u), "org.orrendel.Orrendel1.Error.NoSwitch: No KVM switch is connected."},
      {"SetAutoScan", g_variant_new("(b)", TRUE), "org.orrendel.Orrendel1.Error.NoSwitch: No KVM switch is connected."},
  };
  for (const Refused& refused : withNone) EXPECT_EQ(peer->Call(refused.method, refused.arguments), refused.error);
  EXPECT_EQ(peer->Property("PortCount"), "uint32 0");
  EXPECT_EQ(peer->Property("SelectedPort"), "uint32 0");
  EXPECT_EQ(peer->Property("Switch"), "@a{sv} {}");
}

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
  const Finished second = RunToTheEnd({"--switch", "hid:4", "--front-end", "none"});
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.output, kHandedOver);
  EXPECT_EQ(second.error, "") << "the program never started, so it wrote nothing";
  EXPECT_TRUE(program->Ask("form", "window \"")) << program->Output();
}

TEST_F(OnTheBus, ReplaceAsksTheFirstToQuitAndTakesOver) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const std::string first = peer->NameOwner();
  ProgramSession second({"--switch", "hid:4", "--front-end", "none", "--replace"});
  EXPECT_EQ(program->Wait(), 0) << program->Error();
  ASSERT_TRUE(second.WaitForError(kStartupLines)) << second.Error();
  EXPECT_TRUE(Eventually([&] { return peer->NameOwned() && peer->NameOwner() != first; }));
  EXPECT_TRUE(Eventually([&] { return peer->Property("SelectedPort") == "uint32 1"; }));
}

TEST_F(OnTheBus, OfTwoStartedAtOnceOneOwnsTheNameAndTheSwitchAndTheOtherHandsOver) {
  ProgramSession one({"--switch", "hid:4", "--front-end", "none"});
  ProgramSession other({"--switch", "hid:4", "--front-end", "none"});
  ASSERT_TRUE(Eventually([&] { return peer->NameOwned(); }));
  const int oneStatus = one.Wait(std::chrono::seconds(3)), otherStatus = other.Wait(std::chrono::seconds(3));
  ASSERT_TRUE((oneStatus == 0) != (otherStatus == 0)) << oneStatus << " " << otherStatus;
  ProgramSession& handedOver = oneStatus == 0 ? one : other;
  ProgramSession& running = oneStatus == 0 ? other : one;
  EXPECT_EQ(handedOver.Output(), kHandedOver);
  EXPECT_EQ(handedOver.Error(), "");
  EXPECT_TRUE(running.WaitForError("HIDDeviceAdded: Found device")) << running.Error();
  EXPECT_EQ(peer->Call("Quit"), "");
  EXPECT_EQ(running.Wait(), 0);
}

// Each subcommand against the running one: its exit status and what it prints, byte for byte.
struct Subcommand {
  std::vector<std::string> arguments;
  int status;
  std::string output, error;
};

class SubcommandAgainstTheRunningOne : public OnTheBus, public testing::WithParamInterface<Subcommand> {};

TEST_P(SubcommandAgainstTheRunningOne, ExitsWithItsStatusAndItsLines) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const Finished finished = RunToTheEnd(GetParam().arguments);
  EXPECT_EQ(finished.status, GetParam().status);
  EXPECT_EQ(finished.output, GetParam().output);
  EXPECT_EQ(finished.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Subcommands, SubcommandAgainstTheRunningOne,
    testing::Values(
        Subcommand{{"status"}, 0, kFourPortStatus, ""}, Subcommand{{"switch", "3"}, 0, "", ""},
        Subcommand{{"switch", "2", "--wait"}, 0, "", ""},
        Subcommand{{"switch", "9"}, 1, "", "orrendel: The switch has 4 ports; there is no port 9.\n"},
        Subcommand{{"switch", "0"}, 1, "", "orrendel: Ports are numbered from 1; there is no port 0.\n"},
        Subcommand{{"switch", "two"}, 2, "", std::string("orrendel switch: wrong arguments\n") + kUsage},
        Subcommand{{"switch"}, 2, "", std::string("orrendel switch: wrong arguments\n") + kUsage},
        Subcommand{{"status", "--yaml"}, 2, "", std::string("orrendel status: wrong arguments\n") + kUsage},
        Subcommand{{"auto-scan", "on"}, 0, "", ""}, Subcommand{{"auto-scan", "toggle"}, 0, "", ""},
        Subcommand{{"auto-scan", "off"}, 0, "", ""},
        Subcommand{{"auto-scan", "maybe"}, 2, "", std::string("orrendel auto-scan: wrong arguments\n") + kUsage},
        Subcommand{{"settings"}, 0, "", ""}, Subcommand{{"quit"}, 0, "", ""}));

TEST_F(OnTheBus, StatusInJsonHasStableKeysForScripts) {
  ASSERT_NO_FATAL_FAILURE(Start());
  const Finished status = RunToTheEnd({"status", "--json"});
  ASSERT_EQ(status.status, 0) << status.error;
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
  EXPECT_EQ(json_object_get_int_member(device, "vendor_id"), 0x10d5);
  EXPECT_EQ(json_object_get_int_member(device, "product_id"), 0x5500);
  JsonArray* keys = json_object_get_array_member(object, "hot_keys");
  ASSERT_EQ(json_array_get_length(keys), 4u);
  EXPECT_STREQ(json_object_get_string_member(json_array_get_object_element(keys, 1), "key"), "Ctrl+Alt+2");
  g_object_unref(parser);
}

TEST_F(OnTheBus, SwitchExitsOnceTheSwitchReportsThePortAndTheSubcommandsShowIt) {
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_EQ(RunToTheEnd({"switch", "4"}).status, 0);
  EXPECT_EQ(peer->Property("SelectedPort"), "uint32 4") << "selected when switch ends";
  program->Send("switch");
  EXPECT_TRUE(program->WaitForOutput("  port: selected 4")) << program->Output();
}

TEST_F(OnTheBus, WatchPrintsOneLinePerChangeUntilInterrupted) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ProgramSession watch({"watch"});
  ProgramSession watchJson({"watch", "--json"});
  std::this_thread::sleep_for(std::chrono::seconds(1));  // until both follow the signal
  ASSERT_TRUE(program->Ask("hotkey 3", "pressed Ctrl+Alt+3\n"));
  EXPECT_TRUE(watch.WaitForOutput("Selected: port 3")) << watch.Output() << watch.Error();
  EXPECT_TRUE(watchJson.WaitForOutput("\"selected_port\":3")) << watchJson.Output() << watchJson.Error();
  EXPECT_TRUE(watch.WaitForOutput("Settled: port 3")) << watch.Output();
  EXPECT_TRUE(watchJson.WaitForOutput("\"settled_port\":3")) << watchJson.Output();
  program->Send("quit");
  EXPECT_EQ(program->Wait(), 0);
  EXPECT_EQ(watch.Wait(), 1);
  EXPECT_TRUE(watch.Error().ends_with("orrendel: Orrendel has quit.\n")) << watch.Error();
  EXPECT_EQ(watchJson.Wait(), 1);
}

// With none running: switch, status and auto-scan start one of their own for the one action.
class WithNoneRunning : public OnTheBus {};

TEST_F(WithNoneRunning, StatusSwitchAndAutoScanStartOneOfTheirOwn) {
  const Finished status = RunToTheEnd({"status"});
  EXPECT_EQ(status.status, 0) << status.error;
  EXPECT_EQ(status.output, kFourPortStatus);
  EXPECT_TRUE(status.error.starts_with(kStartupLines)) << "the program's own start-up: " << status.error;
  const Finished selected = RunToTheEnd({"switch", "3"});
  EXPECT_EQ(selected.status, 0) << selected.error;
  EXPECT_EQ(selected.output, "");
  const Finished refused = RunToTheEnd({"switch", "6"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.error.ends_with("orrendel: The switch has 4 ports; there is no port 6.\n")) << refused.error;
  EXPECT_EQ(RunToTheEnd({"auto-scan", "on"}).status, 0);
  EXPECT_FALSE(peer->NameOwned()) << "the subcommand's own Orrendel is not on the bus";
}

TEST_F(WithNoneRunning, SettingsWatchAndQuitSayThatOrrendelIsNotRunning) {
  const Subcommand cases[] = {
      {{"settings"},
       1,
       "",
       "orrendel settings: Orrendel is not running; start it with 'orrendel' or from the desktop's menu.\n"},
      {{"watch", "--json"},
       1,
       "",
       "orrendel watch: Orrendel is not running; start it with 'orrendel' or from the desktop's menu.\n"},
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
  ASSERT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
  ProgramSession program({"--switch", "hid:4", "--front-end", "console"});
  ASSERT_TRUE(program.WaitForOutput("Dock: pc1 (port 1)\n")) << program.Output() << program.Error();
  EXPECT_TRUE(program.WaitForError(
      "Orrendel: no session bus; the D-Bus interface and the orrendel commands are not served.\n"))
      << program.Error();
  EXPECT_TRUE(program.Error().starts_with(kStartupLines)) << program.Error();
  const Finished status = RunToTheEnd({"status"});
  EXPECT_EQ(status.status, 0) << status.error;
  EXPECT_EQ(status.output, kFourPortStatus);
  const Finished settings = RunToTheEnd({"settings"});
  EXPECT_EQ(settings.status, 1);
  EXPECT_EQ(settings.error,
            "orrendel settings: Orrendel is not running; start it with 'orrendel' or from the desktop's menu.\n");
  program.Send("quit");
  EXPECT_EQ(program.Wait(), 0);
}

TEST(Help, ListsTheSubcommands) {
  const Finished help = RunToTheEnd({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* line : {"  switch N [--wait]", "  status [--json]", "  watch [--json]", "  auto-scan on|off|toggle",
                           "  settings ", "  quit ", "  --replace"})
    EXPECT_NE(help.output.find(line), std::string::npos) << line << " in\n" << help.output;
}

// A running Orrendel that does not answer (stopped): a second start gives up at once, saying so.
TEST_F(OnTheBus, ASecondStartAgainstAnInstanceThatDoesNotAnswerGivesUpSayingSo) {
  ASSERT_NO_FATAL_FAILURE(Start());
  program->Signal(SIGSTOP);
  ProgramSession second({"--switch", "hid:4", "--front-end", "none"});
  const int status = second.Wait(std::chrono::seconds(15));  // GLib's own wait is 25 s
  program->Signal(SIGCONT);
  EXPECT_EQ(status, 1) << second.Error();
  EXPECT_EQ(second.Error(),
            "Orrendel: cannot own the name org.orrendel.Orrendel on the session bus: the other side did not answer "
            "in time\n");
}

// Whoever owns the name may send a PropertiesChanged of another shape: watch ignores it, with
// one line, and goes on following the changes.
TEST_F(OnTheBus, WatchIgnoresAPropertiesChangedOfAnotherShape) {
  BusService owner(bus->Address(), "org.orrendel.Orrendel", [](GDBusConnection*) {});
  ASSERT_TRUE(owner.Serving());
  const auto announce = [&](GVariant* parameters) {
    g_dbus_connection_emit_signal(owner.Connection(), nullptr, "/org/orrendel/Orrendel",
                                  "org.freedesktop.DBus.Properties", "PropertiesChanged", parameters, nullptr);
    g_dbus_connection_flush_sync(owner.Connection(), nullptr, nullptr);
  };
  const auto selected = [](guint32 port) {
    return g_variant_new_parsed("('org.orrendel.Orrendel1', {'SelectedPort': <%u>}, @as [])", port);
  };
  ProgramSession watch({"watch"});
  ASSERT_TRUE(Eventually([&] {
    announce(selected(2));
    return watch.WaitForOutput("Selected: port 2", std::chrono::seconds(1));
  })) << watch.Output() << watch.Error();
  for (const char* misshapen : {"('org.orrendel.Orrendel1',)", "('org.orrendel.Orrendel1', ['SelectedPort'])",
                                "('org.orrendel.Orrendel1', {'SelectedPort': <'three'>})"})
    announce(g_variant_new_parsed(misshapen));
  announce(selected(3));
  EXPECT_TRUE(watch.WaitForOutput("Selected: port 3")) << watch.Output() << watch.Error();
  const std::string ignored = "Orrendel: ignored a org.freedesktop.DBus.Properties.PropertiesChanged signal";
  EXPECT_NE(watch.Error().find(ignored), std::string::npos) << watch.Error();
  EXPECT_EQ(watch.Error().find(ignored), watch.Error().rfind(ignored)) << watch.Error();
}

}  // namespace
