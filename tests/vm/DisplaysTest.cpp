// The built program's own DDC/CI on real kernel devices: `orrendel displays` against the monitor
// models behind their i2c-tiny-usb bridges, and the monitors the computers' file names switched
// around the switch's port changes. The models' logs and the switch's transfers carry the
// platform clock of this process, which serves both.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "SessionBus.h"
#include "VmTest.h"
#include "system/Clock.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using vmtest::MonitorModel;
using vmtest::PluggedMonitors;
using vmtest::PluggedSwitch;
using vmtest::Ran;
using vmtest::RunOrrendel;
using vmtest::SwitchGadget;
namespace clock = platform::clock;

// One readable copy in either folder is enough. PLUG_IN asks this before it plugs anything in, so
// a host without the library skips the test instead of failing it.
bool LibddcutilInstalled() {
  for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/usr/lib"})
    if (access((std::string(folder) + "/libddcutil.so.4").c_str(), R_OK) == 0) return true;
  return false;
}

// Skips without libddcutil; plugs the monitors in, or fails the test.
#define PLUG_IN(monitors)                                                                           \
  if (!LibddcutilInstalled())                                                                       \
    GTEST_SKIP() << "skipped: libddcutil4 is not installed on the host whose files the guest runs " \
                    "(scripts/install-deps --tests)";                                               \
  do {                                                                                              \
    std::string plugError;                                                                          \
    ASSERT_TRUE((monitors).Plug(plugError)) << plugError;                                           \
  } while (false)

// Plugs the switch in and waits for its hidraw node, or fails the test.
#define PLUG_SWITCH_IN(plugged)                              \
  do {                                                       \
    std::string switchError;                                 \
    ASSERT_TRUE((plugged).Plug(switchError)) << switchError; \
    ASSERT_TRUE(vmtest::WaitForPath("/dev/hidraw0", true));  \
  } while (false)

std::string Printed(const Ran& ran) { return "standard output:\n" + ran.output + "standard error:\n" + ran.error; }

// `orrendel displays`'s line for monitor `number` of the tests on its bus, showing DisplayPort-1.
std::string Listed(int bus, int number) {
  // The fixed zeros give four digits for the numbers 1 to 9: monitor 2 becomes ORR-0002, the
  // serial a computers.conf below matches on.
  const std::string serial = std::string("ORR-000") + std::to_string(number);
  // The tests compare the whole output with this, so every character counts, the final newline
  // included.
  return "Monitor on /dev/i2c-" + std::to_string(bus) + ": ORR Orrendel M" + std::to_string(number) + ", serial " +
         serial + "; input DisplayPort-1 (0x0F); offers DisplayPort-1 (0x0F), HDMI-1 (0x11), HDMI-2 (0x12)\n";
}

// The lines of the plugged monitors still there, in the order of their buses.
std::string ListedInBusOrder(PluggedMonitors& monitors) {
  // Pairs of bus and monitor number, the number being the index plus one. A negative bus marks a
  // monitor that is gone and gets no line.
  std::vector<std::pair<int, int>> buses;
  for (size_t index = 0; index < monitors.Count(); ++index)
    if (monitors.Bus(index) >= 0) buses.emplace_back(monitors.Bus(index), static_cast<int>(index) + 1);
  // Pairs sort by their first member, the bus. With monitors 1, 2 and 3 on buses 7, 5 and 6 the
  // lines come out for monitors 2, 3 and 1.
  std::sort(buses.begin(), buses.end());
  std::string lines;
  for (const auto& [bus, number] : buses) lines += Listed(bus, number);
  return lines;
}

VM_TEST(Displays, OrrendelDisplaysListsOneMonitorWithItsEdidAndCurrentInput) {
  PluggedMonitors monitors(1);
  PLUG_IN(monitors);
  Ran listed = RunOrrendel({"displays"}, "");
  EXPECT_TRUE(listed.Succeeded()) << Printed(listed);
  // Compared whole rather than searched, so an extra line for some other bus fails the test too.
  EXPECT_EQ(listed.output, Listed(monitors.Bus(0), 1)) << Printed(listed);
  EXPECT_EQ(listed.error, "");
}

VM_TEST(Displays, OrrendelDisplaysListsThreeMonitorsEachWithItsOwnIdentityAndInput) {
  PluggedMonitors monitors(3);
  PLUG_IN(monitors);
  Ran listed = RunOrrendel({"displays"}, "");
  EXPECT_TRUE(listed.Succeeded()) << Printed(listed);
  EXPECT_EQ(listed.output, ListedInBusOrder(monitors)) << Printed(listed);
  EXPECT_EQ(listed.error, "");
}

// The program on the real switches with the console, its standard input a pipe of the test's
// and its standard error in a file, in the working directory (its settings folder).
class ConsoleProgram {
 public:
  // Starts the program at once as a child process. Its files have relative names, so it shares the
  // test's working directory, where the tests write computers.conf before they construct this.
  ConsoleProgram() {
    int in[2];
    if (pipe(in) != 0) return;
    child = fork();
    if (child == 0) {
      dup2(in[0], STDIN_FILENO);
      const int errors = open(kErrors, O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(errors, STDERR_FILENO);
      const int output = open(kOutput, O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(output, STDOUT_FILENO);
      // The child must not keep a copy of the writing end: while the program held one itself, its
      // standard input would never reach end of file, even after the test closed its own.
      close(in[1]);
      execl(ORRENDEL_BUNDLE_DIR "/Contents/MacOS/Orrendel", "Orrendel", "--switch=auto", "--front-end=console",
            nullptr);
      // Reached only when execl failed. _exit leaves without running the exit handlers or flushing
      // the buffers copied from the test process.
      _exit(127);
    }
    close(in[0]);
    input = in[1];
  }
  // Cleans up when a failed ASSERT leaves the test before Quit: the program is killed and reaped,
  // so it does not run on into whatever follows. After Quit only the pipe is left to close.
  ~ConsoleProgram() {
    if (input >= 0) close(input);
    // The guard matters: Quit sets child to -1, and kill with -1 would signal every process this
    // one is allowed to signal.
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  // Sends exactly the given text, unbuffered; the caller supplies the newline that ends a command.
  void Type(const std::string& line) { [[maybe_unused]] ssize_t written = write(input, line.data(), line.size()); }
  std::string Errors() const { return Contents(kErrors); }
  std::string Output() const { return Contents(kOutput); }
  // Searches everything written since the program started, so text that appeared before the call
  // counts as well.
  bool AwaitError(const std::string& text) {
    return Await([&] { return Errors().find(text) != std::string::npos; });
  }
  // Quits it and gives its exit status.
  int Quit() {
    Type("quit\n");
    // Stays -1 if waitpid fails; its low seven bits are then not zero, so WIFEXITED is false and
    // the result is -1, as it is for a program ended by a signal.
    int status = -1;
    waitpid(child, &status, 0);
    // The process is reaped, and the destructor must not signal or wait for its old number.
    child = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Waits (the real clock) until the condition holds.
  static bool Await(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      // Looked at only after the condition has failed, so the condition is tried at least once and
      // one that already holds returns without sleeping. The limit does not interrupt a slow
      // condition.
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

 private:
  static std::string Contents(const char* file) {
    // A file that does not exist yet reads as empty text, so polling may begin before the child
    // has opened it.
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static constexpr const char* kErrors = "program-errors";
  static constexpr const char* kOutput = "program-output";
  pid_t child = -1;
  int input = -1;
};

constexpr const char* kFound = "HIDDeviceAdded: Found device info with vendorID=0x10D5";

// The first entry of the log whose text is `text`, or null.
const MonitorModel::Entry* Logged(const std::vector<MonitorModel::Entry>& log, const std::string& text) {
  // The whole text must match, not a part of it. The result points into the given log and is valid
  // only as long as that log is.
  auto found =
      std::find_if(log.begin(), log.end(), [&](const MonitorModel::Entry& entry) { return entry.text == text; });
  return found == log.end() ? nullptr : &*found;
}

std::vector<UInt8> Command8(std::initializer_list<UInt8> start) {
  std::vector<UInt8> bytes(start);
  // Fills up with zeros to eight bytes: {4, 0x81, 1} becomes 04 81 01 00 00 00 00 00.
  bytes.resize(8, 0);
  return bytes;
}

VM_TEST(Displays, AHotKeySetsTheMonitorsOfItsComputerBeforeTheSwitchGetsItsCommand) {
  PluggedMonitors monitors(2);
  PLUG_IN(monitors);
  PluggedSwitch hid(SwitchGadget::Model::HID, 0);
  PLUG_SWITCH_IN(hid);
  // Computer 2 names one monitor by model and the other by serial, covering both ways. Computer 3
  // names the first monitor with another input, so using the wrong section would show as 0x0F
  // instead of 0x11.
  std::ofstream("computers.conf") << "[Computer 2]\n"
                                     "Monitor1=model=Orrendel M1;input=HDMI-1;\n"
                                     "Monitor2=serial=ORR-0002;input=HDMI-2;\n"
                                     "[Computer 3]\n"
                                     "Monitor1=model=Orrendel M1;input=DisplayPort-1;\n";
  ConsoleProgram program;
  ASSERT_TRUE(program.AwaitError(kFound)) << program.Errors();
  program.Type("hotkey 2\n");
  // Only the switch is waited for. The monitors' logs are read straight afterwards, because their
  // entries must already be there by then.
  ASSERT_TRUE(ConsoleProgram::Await([&] { return !hid.Received().empty(); })) << program.Errors();
  const auto received = hid.Received();
  EXPECT_EQ(received[0].bytes, Command8({4, 0x81, 1})) << "port 2 selected";
  struct Case {
    // The index counts from zero, so 0 is Orrendel M1. The inputs are the codes of HDMI-1 and
    // HDMI-2 in the listing.
    size_t monitor;
    const char* set;
    uint16_t input;
  } cases[] = {{0, "set VCP 0x60 to 0x0011: taken", 0x11}, {1, "set VCP 0x60 to 0x0012: taken", 0x12}};
  for (const Case& each : cases) {
    const auto log = monitors.Model(each.monitor).Log();
    const MonitorModel::Entry* set = Logged(log, each.set);
    ASSERT_NE(set, nullptr) << monitors.Model(each.monitor).LogText();
    EXPECT_LT(set->time, received[0].time) << "monitor " << each.monitor + 1 << " was set before the KVM command";
    EXPECT_EQ(monitors.Model(each.monitor).Input(), each.input);
  }
  EXPECT_EQ(program.Quit(), 0) << program.Errors();
  // Read after Quit, when the program can write nothing more.
  EXPECT_THAT(program.Errors(), Not(HasSubstr("Displays:"))) << "nothing went wrong with the monitors";
}

VM_TEST(Displays, TheSwitchsOwnButtonSwitchesTheMonitorsOnceTheNewPortHasSettled) {
  if (!SessionBus::Installed()) GTEST_SKIP() << "skipped: the guest reaches no dbus-daemon through the host's share";
  // Declared before the program, so it is destroyed after it and outlasts it.
  SessionBus bus;
  ASSERT_FALSE(bus.Address().empty()) << bus.Problem();
  PluggedMonitors monitors(1);
  PLUG_IN(monitors);
  PluggedSwitch usb(SwitchGadget::Model::USB, 0);
  PLUG_SWITCH_IN(usb);
  std::ofstream("computers.conf") << "[Computer 4]\nMonitor1=model=Orrendel M1;input=HDMI-2;\n";
  ConsoleProgram program;
  // Settled on port 1 where it was found, which sets nothing: the monitors follow a change.
  ASSERT_TRUE(ConsoleProgram::Await([] {
    // Each try runs a separate `orrendel status`. The newlines on both sides demand the whole
    // line, so port 1 cannot match a longer number.
    return RunOrrendel({"status"}, "").output.find("\nSettled: port 1\n") != std::string::npos;
  })) << program.Output()
      << program.Errors();
  // Taken before the press, so that a set logged earlier than the button fails the comparison
  // below.
  const clock::Time pressed = clock::Now();
  usb.Server().WithGadget([](SwitchGadget& gadget) {
    // The cast is unchecked and relies on the gadget having been made as Model::USB above. Ports
    // count from zero here: 3 is the fourth, which brings in the settings of Computer 4.
    static_cast<platform::devices::SimulatedUSBSwitch&>(gadget.Switch()).PressButton(3);
  });
  const std::string set = "set VCP 0x60 to 0x0012: taken";
  ASSERT_TRUE(ConsoleProgram::Await([&] { return Logged(monitors.Model(0).Log(), set) != nullptr; }))
      << monitors.Model(0).LogText() << program.Output() << program.Errors();
  EXPECT_GT(Logged(monitors.Model(0).Log(), set)->time, pressed);
  EXPECT_EQ(monitors.Model(0).Input(), 0x12);
  EXPECT_TRUE(usb.Received().empty()) << "the button sent nothing to the switch";
  EXPECT_EQ(program.Quit(), 0) << program.Errors();
}

VM_TEST(Displays, AMonitorUnpluggedIsNoLongerListedAndASwitchToItsComputerStillGoesAhead) {
  PluggedMonitors monitors(2);
  PLUG_IN(monitors);
  // Kept from before the unplugging, for the failure message.
  const int gone = monitors.Bus(0);
  ASSERT_TRUE(monitors.Unplug(0));
  Ran listed = RunOrrendel({"displays"}, "");
  EXPECT_TRUE(listed.Succeeded()) << Printed(listed);
  EXPECT_EQ(listed.output, Listed(monitors.Bus(1), 2)) << "no longer /dev/i2c-" << gone << ":\n" << Printed(listed);

  PluggedSwitch hid(SwitchGadget::Model::HID, 0);
  PLUG_SWITCH_IN(hid);
  // Names only the monitor that was unplugged; the one still there is a different model and must
  // be left alone.
  std::ofstream("computers.conf") << "[Computer 2]\nMonitor1=model=Orrendel M1;input=HDMI-1;\n";
  ConsoleProgram program;
  ASSERT_TRUE(program.AwaitError(kFound)) << program.Errors();
  program.Type("hotkey 2\n");
  ASSERT_TRUE(ConsoleProgram::Await([&] { return !hid.Received().empty(); })) << program.Errors();
  EXPECT_EQ(hid.Received()[0].bytes, Command8({4, 0x81, 1})) << "port 2 selected all the same";
  // Waited for separately, as the message need not be written by the time the switch has its
  // command.
  EXPECT_TRUE(
      program.AwaitError("Displays: no monitor found answers to model \"Orrendel M1\" (see orrendel displays)\n"))
      << program.Errors();
  EXPECT_EQ(program.Quit(), 0) << program.Errors();
  // Checked once the program has ended, so no late set can slip past.
  EXPECT_EQ(Logged(monitors.Model(1).Log(), "set VCP 0x60 to 0x0011: taken"), nullptr) << "the other was not set";
}

// What a user without access to the bus is: nobody, the node root's with mode 0600.
VM_TEST(Displays, AUserWhoCannotOpenTheBusGetsThePermissionLineFromOrrendelDisplays) {
  PluggedMonitors monitors(1);
  PLUG_IN(monitors);
  // The log may already hold entries from plugging in, so the test compares its size before and
  // after instead of expecting it empty.
  const size_t logged = monitors.Model(0).Log().size();
  Ran refused = RunOrrendel({"displays"}, "", 65534);
  // Asks for exactly status 1, which a crash or another failure would not give.
  EXPECT_TRUE(WIFEXITED(refused.status) && WEXITSTATUS(refused.status) == 1) << Printed(refused);
  EXPECT_EQ(refused.output, "");
  // libddcutil says its own line about the open first.
  EXPECT_THAT(refused.error, testing::EndsWith("\norrendel: no permission to open " + monitors.Device(0) +
                                               ": install the ddcutil package's udev rule or add yourself to the i2c "
                                               "group (see README, \"Switching the monitors too\")\n"
                                               "orrendel: no monitor answers over DDC/CI (see README, \"Switching the "
                                               "monitors too\").\n"))
      << Printed(refused);
  EXPECT_EQ(monitors.Model(0).Log().size(), logged) << monitors.Model(0).LogText();
}

}  // namespace
