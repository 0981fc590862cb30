// Monitors as the guest's kernel and ddcutil see them: each monitor model behind an
// i2c-tiny-usb bridge served over USB/IP is a real /dev/i2c-N that ddcutil finds by its EDID
// and whose input it reads and sets over DDC/CI. The models' logs tell what reached them.
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "Eventually.h"
#include "VmTest.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using vmtest::MonitorModel;
using vmtest::PluggedMonitors;
using vmtest::Ran;

// A typical test plugs monitor models in, runs the real ddcutil against their buses, and compares
// what it prints with the model's own state and log, so a fault on either side of the bridge
// shows. One absolute path serves both the installed check and the run, so a different ddcutil on
// PATH cannot make the two disagree.
constexpr const char* kDdcutil = "/usr/bin/ddcutil";

bool DdcutilInstalled() { return access(kDdcutil, X_OK) == 0; }

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper function it
// would leave only the helper, and the test would carry on.
#define SKIP_WITHOUT_DDCUTIL()                                                                                      \
  if (!DdcutilInstalled())                                                                                          \
  GTEST_SKIP() << "skipped: ddcutil is not installed on the host whose files the guest runs (scripts/install-deps " \
                  "--tests)"

// Skips without ddcutil; plugs the monitors in, or fails the test.
#define PLUG_IN(monitors)                                 \
  SKIP_WITHOUT_DDCUTIL();                                 \
  do {                                                    \
    std::string plugError;                                \
    ASSERT_TRUE((monitors).Plug(plugError)) << plugError; \
  } while (false)

// Takes the arguments by value because the program's path goes in front of them. The default user
// 0 is root, whom the bus nodes belong to; another user ID shows what someone without access gets.
Ran Ddcutil(std::vector<std::string> arguments, uid_t user = 0) {
  arguments.insert(arguments.begin(), kDdcutil);
  return vmtest::RunCommand(arguments, user);
}

// Puts the bus option first, and Ddcutil then puts the program before it: bus 4 with getvcp 60
// becomes /usr/bin/ddcutil --bus 4 getvcp 60.
Ran DdcutilOnBus(int bus, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"--bus", std::to_string(bus)});
  return Ddcutil(arguments);
}

std::string Printed(const Ran& ran) { return "standard output:\n" + ran.output + "standard error:\n" + ran.error; }

// ddcutil detect's description of monitor `number` of the tests on the bus.
std::string Detected(int bus, int number) {
  char text[512];
  // The product code is 0x2700 plus the number, printed in decimal and hex: monitor 1 gives 9985
  // (0x2701), serial number ORR-0001 and binary serial 1 (0x00000001). The tests look for this
  // text verbatim, spaces included, so a change in ddcutil's layout fails them as a wrong EDID
  // would.
  std::snprintf(text, sizeof text,
                "   I2C bus:  /dev/i2c-%d\n"
                "   EDID synopsis:\n"
                "      Mfg id:               ORR - UNK\n"
                "      Model:                Orrendel M%d\n"
                "      Product code:         %d  (0x%04x)\n"
                "      Serial number:        ORR-%04d\n"
                "      Binary serial number: %d (0x%08x)\n"
                "      Manufacture year:     2026,  Week: 1\n"
                "   VCP version:         2.1\n",
                bus, number, 0x2700 + number, 0x2700 + number, number, number, number);
  return text;
}

VM_TEST(Monitors, DdcutilDetectFindsAMonitorByItsEdidAndTheBridgeAnswersAtItsTwoAddressesOnly) {
  PluggedMonitors monitors(1);
  PLUG_IN(monitors);
  Ran detected = Ddcutil({"detect"});
  EXPECT_TRUE(detected.Succeeded()) << Printed(detected);
  // Compares the whole output, so a second display or a stray warning fails too, which a substring
  // match would let through.
  EXPECT_EQ(detected.output, "Display 1\n" + Detected(monitors.Bus(0), 1) + "\n") << Printed(detected);
  EXPECT_EQ(detected.error, "");
  std::string log = monitors.Model(0).LogText();
  EXPECT_THAT(log, HasSubstr("EDID: 128 bytes read from offset 0\n"));
  // This is where the printed "VCP version: 2.1" comes from: high byte 2, low byte 1.
  EXPECT_THAT(log, HasSubstr("get VCP 0xDF: 0x0201\n")) << "its MCCS version asked over DDC/CI";

  // i2cdetect probes 0x08 to 0x77: a NAK from the model is an empty place.
  Ran probed = vmtest::RunCommand({"/usr/sbin/i2cdetect", "-y", std::to_string(monitors.Bus(0))});
  // Exit code 127 is the usual sign that a command could not be started. The skip comes this late
  // because the ddcutil expectations above do not need i2c-tools and have been checked by now.
  if (probed.status == -1 || (WIFEXITED(probed.status) && WEXITSTATUS(probed.status) == 127)) {
    GTEST_SKIP() << "skipped: i2c-tools is not installed (scripts/install-deps --tests)";
  }
  EXPECT_TRUE(probed.Succeeded()) << Printed(probed);
  // The row starts at 0x30, so seven empty places come before 0x37, the DDC/CI address. The EDID
  // address 0x50 opens its own row below.
  EXPECT_THAT(probed.output, HasSubstr("\n30: -- -- -- -- -- -- -- 37 -- -- -- -- -- -- -- -- \n"));
  EXPECT_THAT(probed.output, HasSubstr("\n50: 50 -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- \n"));
  // The probed range holds 0x78 - 0x08 = 112 addresses. Two of them answer, and the other 110
  // print two dashes each, so 220 dashes mean that no further address answered.
  EXPECT_EQ(std::count(probed.output.begin(), probed.output.end(), '-'), 2 * (0x78 - 0x08 - 2)) << probed.output;
  // What the adapter can do is what the bridge's GET_FUNC said: plain I2C and most of SMBus.
  Ran functions = vmtest::RunCommand({"/usr/sbin/i2cdetect", "-F", std::to_string(monitors.Bus(0))});
  EXPECT_TRUE(functions.Succeeded()) << Printed(functions);
  // The leading newline ties the name to the start of a line, and " +" accepts whatever padding
  // aligns the column.
  EXPECT_THAT(functions.output, testing::ContainsRegex("\nI2C +yes\n"));
  EXPECT_THAT(functions.output, testing::ContainsRegex("\nSMBus Quick Command +yes\n"));
  EXPECT_THAT(functions.output, testing::ContainsRegex("\nSMBus Block Read +no\n")) << functions.output;
}

VM_TEST(Monitors, DdcutilDetectFindsThreeMonitorsEachOnItsOwnBus) {
  PluggedMonitors monitors(3);
  PLUG_IN(monitors);
  Ran detected = Ddcutil({"detect"});
  EXPECT_TRUE(detected.Succeeded()) << Printed(detected);
  for (int display = 1; display <= 3; ++display) {
    EXPECT_THAT(detected.output, HasSubstr("Display " + std::to_string(display) + "\n")) << Printed(detected);
  }
  EXPECT_THAT(detected.output, Not(HasSubstr("Display 4")));
  // Models and buses count from 0 but the monitors' EDID numbers from 1, so Bus(0) belongs with
  // "Orrendel M1". The pairing proves that each bus carries its own monitor's EDID, in whatever
  // order ddcutil numbers the displays.
  for (size_t index = 0; index < 3; ++index) {
    EXPECT_THAT(detected.output, HasSubstr(Detected(monitors.Bus(index), static_cast<int>(index) + 1)))
        << Printed(detected);
    EXPECT_THAT(monitors.Model(index).LogText(), HasSubstr("EDID: 128 bytes read from offset 0\n"));
  }
}

// The input as the model shows it, and as ddcutil getvcp 60 prints it.
std::string InputLine(const std::string& name, int value) {
  char line[96];
  // For "HDMI-1" and 0x11 the line ends in "HDMI-1 (sl=0x11)". The run of spaces is ddcutil's
  // padding of the feature name and has to match exactly.
  std::snprintf(line, sizeof line, "VCP code 0x60 (Input Source                  ): %s (sl=0x%02x)\n", name.c_str(),
                value);
  return line;
}

// Index of the first log entry at or after `from` whose text is `text`, or -1.
long EntryIndex(const std::vector<MonitorModel::Entry>& log, const std::string& text, size_t from = 0) {
  // A start at or past the end of the log finds nothing and gives -1, as a missing text does.
  for (size_t index = from; index < log.size(); ++index) {
    if (log[index].text == text) return static_cast<long>(index);
  }
  return -1;
}

VM_TEST(Monitors, DdcutilReadsTheInputAndSetsItAndTheModelFollows) {
  PluggedMonitors monitors(1);
  PLUG_IN(monitors);
  const int bus = monitors.Bus(0);
  Ran read = DdcutilOnBus(bus, {"getvcp", "60"});
  EXPECT_TRUE(read.Succeeded()) << Printed(read);
  EXPECT_EQ(read.output, InputLine("DisplayPort-1", 0x0F));

  Ran set = DdcutilOnBus(bus, {"setvcp", "60", "0x11"});
  EXPECT_TRUE(set.Succeeded()) << Printed(set);
  // Asks the model directly, so the set is confirmed without relying on ddcutil's own reading of
  // it.
  EXPECT_EQ(monitors.Model(0).Input(), 0x11);
  Ran again = DdcutilOnBus(bus, {"getvcp", "60"});
  EXPECT_TRUE(again.Succeeded()) << Printed(again);
  EXPECT_EQ(again.output, InputLine("HDMI-1", 0x11));

  auto log = monitors.Model(0).Log();
  long firstRead = EntryIndex(log, "get VCP 0x60: 0x000F");
  long taken = EntryIndex(log, "set VCP 0x60 to 0x0011: taken");
  // These two are fatal because the search below starts at `taken`: a -1 cast to size_t would
  // become a huge index. With firstRead at least 0, taken > firstRead also rules out -1.
  ASSERT_GE(firstRead, 0) << monitors.Model(0).LogText();
  ASSERT_GT(taken, firstRead) << monitors.Model(0).LogText();
  // Searching from the set onwards means that only a read made after the switch can match; a
  // missing one gives -1 and fails the comparison.
  EXPECT_GT(EntryIndex(log, "get VCP 0x60: 0x0011", static_cast<size_t>(taken)), taken) << monitors.Model(0).LogText();
}

VM_TEST(Monitors, AMonitorThatIgnoresInputSetsAcknowledgesTheSetAndKeepsItsInput) {
  PluggedMonitors monitors(std::vector<MonitorModel::Mode>{MonitorModel::Mode::kIgnoresInputSets});
  PLUG_IN(monitors);
  const int bus = monitors.Bus(0);
  Ran set = DdcutilOnBus(bus, {"setvcp", "60", "0x11"});
  // Success here says only that the write was acknowledged, so the checks that follow take the
  // input from the model and from a fresh getvcp.
  EXPECT_TRUE(set.Succeeded()) << "the set was acknowledged: " << Printed(set);
  EXPECT_EQ(monitors.Model(0).Input(), 0x0F);
  Ran read = DdcutilOnBus(bus, {"getvcp", "60"});
  EXPECT_TRUE(read.Succeeded()) << Printed(read);
  EXPECT_EQ(read.output, InputLine("DisplayPort-1", 0x0F)) << "still the old input";
  EXPECT_THAT(monitors.Model(0).LogText(), HasSubstr("set VCP 0x60 to 0x0011: ignored, the input stays 0x000F\n"));
}

VM_TEST(Monitors, AMonitorThatStopsAnsweringAfterSwitchingNaksAtItsDdcAddress) {
  PluggedMonitors monitors(std::vector<MonitorModel::Mode>{MonitorModel::Mode::kStopsAnsweringAfterSwitch});
  PLUG_IN(monitors);
  const int bus = monitors.Bus(0);
  Ran set = DdcutilOnBus(bus, {"setvcp", "60", "0x11"});
  EXPECT_TRUE(set.Succeeded()) << Printed(set);
  EXPECT_EQ(monitors.Model(0).Input(), 0x11) << "it switched";
  Ran read = DdcutilOnBus(bus, {"getvcp", "60"});
  EXPECT_FALSE(read.Succeeded()) << Printed(read);
  EXPECT_EQ(read.output, "DDC communication failed for monitor on bus " + monitors.Device(0) + "\n");
  std::string log = monitors.Model(0).LogText();
  EXPECT_THAT(log, HasSubstr("set VCP 0x60 to 0x0011: taken; no longer answering\n"));
  EXPECT_THAT(log, HasSubstr("not answering: NAK of a write at 0x37\n"));
  // Only the log from the switch onwards is searched, because reads answered before it are
  // legitimate.
  EXPECT_THAT(log.substr(log.find("no longer answering")), Not(HasSubstr("get VCP"))) << "nothing answered after";
}

VM_TEST(Monitors, AMonitorUnpluggedTakesItsBusAwayAndDetectFindsTheOther) {
  PluggedMonitors monitors(2);
  PLUG_IN(monitors);
  // The path is kept for the failure message, since Device(0) is empty once the monitor has gone.
  const std::string gone = monitors.Device(0);
  ASSERT_TRUE(monitors.Unplug(0)) << gone << " is still there";
  EXPECT_EQ(monitors.Device(0), "");
  Ran detected = Ddcutil({"detect"});
  EXPECT_TRUE(detected.Succeeded()) << Printed(detected);
  // ddcutil numbers the displays it finds from 1, so the remaining monitor is "Display 1" although
  // its EDID still says number 2.
  EXPECT_EQ(detected.output, "Display 1\n" + Detected(monitors.Bus(1), 2) + "\n") << Printed(detected);
}

// libddcutil, loaded as a program of ours loads it, detects the same monitors; with the guest's
// DRM device (bochs) it writes nothing on standard output at exit.
VM_TEST(Monitors, LibddcutilLoadedInTheGuestFindsTheMonitorsAndLeavesStandardOutputAlone) {
  PluggedMonitors monitors(2);
  std::string error;
  // Plugs in without PLUG_IN, since this test needs the library and not the ddcutil program, and
  // must not be skipped when only the program is absent.
  ASSERT_TRUE(monitors.Plug(error)) << error;
  Ran reported = vmtest::RunCommand({ORRENDEL_BUILD_DIR "/tests/vm/orrendel-libddcutil-report"});
  // The report program's exit code 3 is taken to mean that the library could not be had; other
  // failures reach the expectations below.
  if (WIFEXITED(reported.status) && WEXITSTATUS(reported.status) == 3) {
    GTEST_SKIP() << "skipped: libddcutil4 is not installed (scripts/install-deps --tests): " << reported.error;
  }
  EXPECT_TRUE(reported.Succeeded()) << Printed(reported);
  EXPECT_EQ(reported.output, "");
  EXPECT_THAT(reported.error, HasSubstr("displays: 2\n"));
  for (size_t index = 0; index < 2; ++index) {
    EXPECT_THAT(reported.error, HasSubstr(Detected(monitors.Bus(index), static_cast<int>(index) + 1)));
  }
}

// What a user without access to the bus is: nobody, the node root's with mode 0600.
VM_TEST(Monitors, AUserWhoCannotOpenTheBusGetsEaccesFromDdcutilAndNothingReachesTheMonitor) {
  PluggedMonitors monitors(1);
  PLUG_IN(monitors);
  const std::string device = monitors.Device(0);
  struct stat node {};
  ASSERT_EQ(stat(device.c_str(), &node), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(node.st_mode & 0777, 0600u);
  EXPECT_EQ(node.st_uid, 0u);
  // Counted before the refused run, so that entries already in the log do not matter and a single
  // transfer by that run would show.
  const size_t logged = monitors.Model(0).Log().size();
  Ran refused = Ddcutil({"detect"}, 65534);
  // ddcutil detect exits with success even when it finds no display, so the refusal has to be read
  // from its output.
  EXPECT_TRUE(refused.Succeeded()) << Printed(refused);
  EXPECT_EQ(refused.output,
            "No displays found.\nRun \"ddcutil environment\" to check for system configuration problems.\n");
  EXPECT_THAT(refused.error, HasSubstr("Device " + device +
                                       " is not readable and writable.  Error = EACCES(13): Permission denied\n"));
  EXPECT_EQ(monitors.Model(0).Log().size(), logged) << monitors.Model(0).LogText();
}

}  // namespace

namespace {

// The device server as a process of its own, as the tests of a program in another process need
// it: the monitors and their modes from its command line, their logs on its standard output.
VM_TEST(Monitors, TheServerProcessPlugsInTheMonitorsItIsToldOfAndWritesTheirLogs) {
  // Only the skip is used here, because the server process does the plugging in.
  SKIP_WITHOUT_DDCUTIL();
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  pid_t server = fork();
  if (server == 0) {
    dup2(output[1], STDOUT_FILENO);
    // 6 and 7 are the vhci ports that are detached further down; the suffix after the colon sets
    // the second monitor's mode.
    execl(ORRENDEL_BUILD_DIR "/tests/vm/orrendel-usbip-switch", "orrendel-usbip-switch", "--monitor", "6", "--monitor",
          "7:ignores-input", nullptr);
    // Reached only when execl fails. _exit ends the child without running the exit handlers or
    // flushing the buffers it copied from the test process.
    _exit(127);
  }
  // The parent has to give up its write end: while any copy stays open, read never reports end of
  // file and the reading thread would not finish.
  close(output[1]);
  std::string listed;
  // Drains the pipe while the test runs, so the server cannot block on a full one. The thread
  // alone touches `listed` until it is joined.
  std::thread reading([&] {
    char buffer[256];
    for (ssize_t count; (count = read(output[0], buffer, sizeof buffer)) > 0;) listed.append(buffer, count);
  });
  int first = -1, second = -1;
  // A bus number alone is not enough: the node under /dev must exist too before ddcutil can open
  // it. A negative number counts as not plugged in.
  auto plugged = [](int bus) { return bus >= 0 && access(("/dev/i2c-" + std::to_string(bus)).c_str(), F_OK) == 0; };
  EXPECT_TRUE(Eventually([&] {
    first = vmtest::I2cBusOfBridge("monitor-1"), second = vmtest::I2cBusOfBridge("monitor-2");
    return plugged(first) && plugged(second);
  }));
  EXPECT_GE(first, 0);
  EXPECT_GE(second, 0);
  Ran detected = Ddcutil({"detect"});
  EXPECT_THAT(detected.output, HasSubstr(Detected(first, 1)));
  EXPECT_THAT(detected.output, HasSubstr(Detected(second, 2)));
  Ran set = DdcutilOnBus(second, {"setvcp", "60", "0x12"});
  EXPECT_TRUE(set.Succeeded()) << Printed(set);
  // Each port gets an open and a write of its own. With both ports detached the server ends by
  // itself, which the waitpid below depends on.
  for (int port : {6, 7}) std::ofstream("/sys/devices/platform/vhci_hcd.0/detach") << port << std::flush;
  int status = 0;
  ASSERT_EQ(waitpid(server, &status, 0), server);
  // The server's exit closes the last write end, so the reader sees end of file and the join
  // returns; after it `listed` is complete and can be read here.
  reading.join();
  close(output[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // rfind limited to position 0 tests for a prefix: "attached" must come before any log line.
  EXPECT_EQ(listed.rfind("attached\n", 0), 0u) << listed;
  EXPECT_THAT(listed, HasSubstr("\nmonitor 1: get VCP 0xDF: 0x0201\n"));
  EXPECT_THAT(listed, HasSubstr("\nmonitor 2: set VCP 0x60 to 0x0012: ignored, the input stays 0x000F\n"));
  // The set was sent to the second bus, so an entry under monitor 1 would mean that the buses were
  // mixed up.
  EXPECT_THAT(listed, Not(HasSubstr("monitor 1: set VCP")));
}

}  // namespace
