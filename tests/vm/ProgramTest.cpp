// The program itself on real kernel devices: started in the guest with the provider of real
// devices, it finds the switch, reads its status, switches ports on a hot key and follows the
// switch being unplugged and plugged in again.
#include <gmock/gmock.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "SessionBus.h"
#include "VmTest.h"
#include "app/DockIcon.h"
#include "app/HotKeys.h"
#include "app/KVMSwitch.h"
#include "app/Main.h"
#include "app/Polling.h"
#include "carbon/Carbon.h"

namespace {

using namespace std::chrono_literals;
using vmtest::PluggedSwitch;
using vmtest::SwitchGadget;
namespace user = platform::user;

constexpr UInt32 kControlOption = controlKey | optionKey;
constexpr UInt32 kF6 = 97;  // the hot key of port 2 below

// The person at the keyboard, on a thread of its own while the program's loop runs.
class Person {
 public:
  explicit Person(std::function<void(Person&)> acts) : acting([this, acts] { acts(*this); }) {}
  ~Person() { acting.join(); }

  // Runs on the program's loop and gives back what it gives.
  template <class F>
  auto OnLoop(F work) -> decltype(work()) {
    std::promise<decltype(work())> done;
    auto result = done.get_future();
    platform::carbon::HandToEventLoop([&] { done.set_value(work()); });
    return result.get();
  }
  // Waits until the condition, looked at on the program's loop, holds.
  bool Await(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!OnLoop(condition)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
  // Waits until the switch record's status is the one given.
  bool AwaitStatus(int status, std::chrono::milliseconds limit = 30s) {
    return Await([status] { return KVMSwitch.info.status == status; }, limit);
  }

 private:
  std::thread acting;
};

// The program's start-up on the real switches (--switch auto), with the hot keys F5, F6,
// keypad 8 and Home in its working directory.
void RunProgram(std::function<void(Person&)> acts) {
  const _HOT_KEY keys[4] = {{96, "F5"}, {97, "F6"}, {91, "8 (Numeric Pad)"}, {115, "Home"}};
  std::ofstream("HOTKEY.CFG", std::ios::binary).write(reinterpret_cast<const char*>(keys), sizeof keys);
  platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
  char name[] = "Orrendel", option[] = "--switch=auto", frontEnd[] = "--front-end=none";
  char* argv[] = {name, option, frontEnd, nullptr};
  Person person([&](Person& self) {
    acts(self);
    self.OnLoop([] { return user::Quit(); });
  });
  EXPECT_EQ(OrrendelMain(3, argv), 0);
}

std::vector<UInt8> Command8(std::initializer_list<UInt8> start) {
  std::vector<UInt8> bytes(start);
  bytes.resize(8, 0);
  return bytes;
}

VM_TEST(Program, OnAHIDSwitchReadsItsStatusSwitchesOnAHotKeyAndFollowsItsPlugging) {
  PluggedSwitch hid(SwitchGadget::Model::HID, 0);
  std::string error;
  ASSERT_TRUE(hid.Plug(error)) << error;
  ASSERT_TRUE(vmtest::WaitForPath("/dev/hidraw0", true));
  RunProgram([&](Person& person) {
    ASSERT_TRUE(person.AwaitStatus(2)) << "found and opened at start";
    EXPECT_EQ(person.OnLoop([] { return KVMSwitch.info.transport; }), TRANSPORT_HID);
    EXPECT_EQ(person.OnLoop([] { return KVMSwitch.info.portCount; }), 4);
    person.OnLoop([] { return user::PressKey(kF6, kControlOption); });
    auto received = hid.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytes, Command8({4, 0x81, 1})) << "Control+Option+F6 selected port 2";
    // The poll timer reads the status every two seconds; the switch settles on port 2.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (person.OnLoop([] { return KVMSwitch.info.settledPort; }) != 1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(100ms);
    EXPECT_EQ(person.OnLoop([] { return KVMSwitch.info.settledPort; }), 1);

    hid.Unplug();
    ASSERT_TRUE(person.AwaitStatus(0)) << "the removal reached the program";
    ASSERT_TRUE(hid.Plug(error)) << error;
    ASSERT_TRUE(person.AwaitStatus(2)) << "plugged in again, it is opened again";
    person.OnLoop([] { return user::PressKey(96, kControlOption); });
    EXPECT_EQ(hid.Received().back().bytes, Command8({4, 0x81, 0})) << "Control+Option+F5 selected port 1";
  });
}

// The sysfs folder of the first USB device of the vendor ("10d5"), or "".
std::string UsbDeviceFolder(const std::string& vendor) {
  for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/usb/devices")) {
    std::ifstream idVendor(entry.path() / "idVendor");
    std::string text;
    if (idVendor >> text && text == vendor) return entry.path();
  }
  return "";
}

// `echo remove > uevent` and `echo add > uevent` ten times over, back to back: the kernel sends
// the events, the device stays where it is.
VM_TEST(Program, ABurstOfRemovalsAndAdditionsLeavesTheSwitchHeld) {
  PluggedSwitch hid(SwitchGadget::Model::HID, 0);
  std::string error;
  ASSERT_TRUE(hid.Plug(error)) << error;
  ASSERT_TRUE(vmtest::WaitForPath("/dev/hidraw0", true));
  const std::string folder = UsbDeviceFolder("10d5");
  ASSERT_NE(folder, "");
  RunProgram([&](Person& person) {
    ASSERT_TRUE(person.AwaitStatus(2)) << "found and opened at start";
    for (int pair = 0; pair < 10; ++pair) {
      for (const char* action : {"remove", "add"}) std::ofstream(folder + "/uevent") << action << std::flush;
    }
    std::this_thread::sleep_for(1s);  // the program reads the burst
    ASSERT_TRUE(person.AwaitStatus(2, 10s)) << "the switch that stayed plugged in is held";
    person.OnLoop([] { return user::PressKey(kF6, kControlOption); });
    auto received = hid.Received();
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().bytes, Command8({4, 0x81, 1})) << "Control+Option+F6 selected port 2";
  });
}

// A switch that stops answering, polled for a minute with a hot key pressed now and then: the
// main thread is never held longer than one second's bound (with room for the emulator) plus
// the waits the transport makes before each try (5 ticks per status read, 10 per command, five
// tries each). The kernel holds each request it sent for five seconds.
VM_TEST(Program, AHungSwitchHoldsTheMainThreadForOneBoundPerCommandOrStatusRead) {
  PluggedSwitch hid(SwitchGadget::Model::HID, 0);
  std::string error;
  ASSERT_TRUE(hid.Plug(error)) << error;
  ASSERT_TRUE(vmtest::WaitForPath("/dev/hidraw0", true));
  constexpr auto kBound = 1200ms;
  constexpr auto kTick = std::chrono::microseconds(1000000 / 60);
  RunProgram([&](Person& person) {
    ASSERT_TRUE(person.AwaitStatus(2)) << "found and opened at start";
    hid.Server().Hang(true);
    std::chrono::steady_clock::duration longestWait{}, longestPress{};
    auto end = std::chrono::steady_clock::now() + 60s, nextPress = std::chrono::steady_clock::now() + 3s;
    int presses = 0;
    while (std::chrono::steady_clock::now() < end) {
      auto start = std::chrono::steady_clock::now();
      if (start >= nextPress) {
        person.OnLoop([] { return user::PressKey(kF6, kControlOption); });
        longestPress = std::max(longestPress, std::chrono::steady_clock::now() - start);
        nextPress = start + 7s;
        ++presses;
      } else {
        person.OnLoop([] { return 0; });
        longestWait = std::max(longestWait, std::chrono::steady_clock::now() - start);
      }
      std::this_thread::sleep_for(20ms);
    }
    hid.Server().Hang(false);
    auto ms = [](auto duration) { return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count(); };
    std::printf("longest block: %lld ms waiting for the loop, %lld ms for a hot key (%d pressed)\n",
                static_cast<long long>(ms(longestWait)), static_cast<long long>(ms(longestPress)), presses);
    EXPECT_LE(longestWait, kBound + 5 * 5 * kTick) << "a status read of the poll";
    EXPECT_LE(longestPress, kBound + 5 * 10 * kTick) << "a command";
    EXPECT_GE(presses, 8);
  });
}

VM_TEST(Program, OnAUSBSwitchAttachesItWritesTheHotKeysCommandToItsPipeAndTheTileFollowsItsPort) {
  PluggedSwitch usb(SwitchGadget::Model::USB, 0);
  std::string error;
  ASSERT_TRUE(usb.Plug(error)) << error;
  ASSERT_TRUE(vmtest::WaitForPath("/dev/hidraw0", true));
  RunProgram([&](Person& person) {
    ASSERT_TRUE(person.AwaitStatus(2)) << "found and attached at start";
    EXPECT_EQ(person.OnLoop([] { return KVMSwitch.info.transport; }), TRANSPORT_USB);
    EXPECT_EQ(person.OnLoop([] { return CurrentIconNumber; }), 0);
    person.OnLoop([] { return user::PressKey(kF6, kControlOption); });
    auto received = usb.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].target, 2u) << "the OUT pipe";
    EXPECT_EQ(received[0].bytes, Command8({1, 1})) << "Control+Option+F6 selected port 2";
    // The poll timer reads the serial-number string every two seconds.
    EXPECT_TRUE(person.Await([] { return CurrentIconNumber == 1; })) << "the tile shows port 2";
    usb.Server().WithGadget([](SwitchGadget& gadget) {
      static_cast<platform::devices::SimulatedUSBSwitch&>(gadget.Switch()).PressButton(3);
    });
    EXPECT_TRUE(person.Await([] { return CurrentIconNumber == 3; })) << "the switch's own button for port 4";
    EXPECT_EQ(person.OnLoop([] { return KVMSwitch.info.settledPort; }), 3);
    EXPECT_EQ(usb.Received().size(), 1u) << "the button sent nothing to the computer";
    usb.Unplug();
    EXPECT_TRUE(person.AwaitStatus(0));
    EXPECT_EQ(person.OnLoop([] { return theTimer; }), nullptr) << "the removal stopped the poll timer";
  });
}

}  // namespace

namespace {

using vmtest::Ran;
using vmtest::RunOrrendel;

VM_TEST(Program, TheBuiltProgramListsTheSwitchesAndDrivesThemFromTheConsoleWithSwitchAuto) {
  PluggedSwitch hid(SwitchGadget::Model::HID, 0);
  std::string error;
  ASSERT_TRUE(hid.Plug(error)) << error;
  ASSERT_TRUE(vmtest::WaitForPath("/dev/hidraw0", true));

  Ran listed = RunOrrendel({"--list-devices"}, "");
  EXPECT_EQ(listed.status, 0);
  EXPECT_THAT(listed.output,
              testing::MatchesRegex("0x10D5:0x5500 on /dev/bus/usb/[0-9]+/[0-9]+, /dev/hidraw0: can be opened\n"));

  Ran driven = RunOrrendel({"--switch", "auto", "--front-end", "console"}, "hotkey 2\nquit\n");
  EXPECT_TRUE(WIFEXITED(driven.status) && WEXITSTATUS(driven.status) == 0) << driven.error;
  EXPECT_THAT(driven.error, testing::HasSubstr("HIDDeviceAdded: Found device info with vendorID=0x10D5 "
                                               "deviceID=0x5500. Version: 2\n"));
  EXPECT_THAT(driven.output, testing::HasSubstr("pressed Ctrl+Alt+2"));
  auto received = hid.Received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back().bytes, Command8({4, 0x81, 1})) << "the console's hot key selected port 2";

  // A user without the udev rule: nobody, the nodes root's with mode 0600.
  Ran refused = RunOrrendel({"--switch", "auto", "--front-end", "console"}, "quit\n", 65534);
  EXPECT_TRUE(WIFEXITED(refused.status) && WEXITSTATUS(refused.status) == 0) << refused.error;
  EXPECT_THAT(refused.error, testing::HasSubstr("IOKit: no permission to open /dev/hidraw0: the udev rule "
                                                "70-orrendel.rules is not installed (see README, \"Real switches on "
                                                "Linux\")\nHIDSetHIDDevice: Call to HIDDeviceInterface failed. Code "
                                                "result = E00002C1\n"));
  hid.Unplug();

  PluggedSwitch usb(SwitchGadget::Model::USB, 0);
  ASSERT_TRUE(usb.Plug(error)) << error;
  ASSERT_TRUE(vmtest::WaitForPath("/dev/hidraw0", true));
  driven = RunOrrendel({"--switch", "auto", "--front-end", "console"}, "hotkey 2\nquit\n");
  EXPECT_TRUE(WIFEXITED(driven.status) && WEXITSTATUS(driven.status) == 0) << driven.error;
  EXPECT_THAT(driven.output, testing::HasSubstr("pressed Ctrl+Alt+2"));
  received = usb.Received();
  ASSERT_EQ(received.size(), 1u) << driven.error;
  EXPECT_EQ(received[0].target, 2u) << "the OUT pipe";
  EXPECT_EQ(received[0].bytes, Command8({1, 1}));
}

// The program running in the background on the real switches, its standard error in a file.
class Background {
 public:
  explicit Background(std::vector<std::string> arguments) {
    child = fork();
    if (child == 0) {
      const int errors = open(kErrors, O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(errors, STDERR_FILENO);
      std::vector<char*> argv = {const_cast<char*>("Orrendel")};
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(ORRENDEL_BUNDLE_DIR "/Contents/MacOS/Orrendel", argv.data());
      _exit(127);
    }
  }
  ~Background() {
    if (child > 0) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }
  std::string Errors() const {
    std::ifstream in(kErrors);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Waits until its standard error holds the text.
  bool AwaitError(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (Errors().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
  int Wait() {
    int status = -1;
    waitpid(child, &status, 0);
    child = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  static constexpr const char* kErrors = "background-errors";
  pid_t child = -1;
};

VM_TEST(Program, TheSwitchSubcommandDrivesTheRunningOneAndStatusReportsItSettled) {
  if (!SessionBus::Installed()) GTEST_SKIP() << "skipped: the guest reaches no dbus-daemon through the host's share";
  SessionBus bus;
  ASSERT_FALSE(bus.Address().empty()) << bus.Problem();
  PluggedSwitch hid(SwitchGadget::Model::HID, 0);
  std::string error;
  ASSERT_TRUE(hid.Plug(error)) << error;
  ASSERT_TRUE(vmtest::WaitForPath("/dev/hidraw0", true));
  Background running({"--switch", "auto", "--front-end", "none"});
  // The name is taken before the program starts, so it is owned once the switch is found.
  ASSERT_TRUE(running.AwaitError("HIDDeviceAdded: Found device info with vendorID=0x10D5")) << running.Errors();

  Ran switched = RunOrrendel({"switch", "2", "--wait"}, "");
  EXPECT_TRUE(WIFEXITED(switched.status) && WEXITSTATUS(switched.status) == 0) << switched.error;
  EXPECT_EQ(switched.output, "");
  auto received = hid.Received();
  ASSERT_FALSE(received.empty());
  EXPECT_EQ(received.back().bytes, Command8({4, 0x81, 1})) << "port 2 selected through the running one";

  Ran status = RunOrrendel({"status"}, "");
  EXPECT_TRUE(WIFEXITED(status.status) && WEXITSTATUS(status.status) == 0) << status.error;
  EXPECT_THAT(status.output, testing::HasSubstr("Switch: hid, vendor 10d5, product 5500\n"
                                                "Ports: 4 (available: 1 2 3 4)\n"
                                                "Selected: port 2\n"
                                                "Settled: port 2\n"));
  EXPECT_EQ(status.error, "") << "the running one answered: no program of its own started";

  Ran quit = RunOrrendel({"quit"}, "");
  EXPECT_TRUE(WIFEXITED(quit.status) && WEXITSTATUS(quit.status) == 0) << quit.error;
  EXPECT_EQ(running.Wait(), 0) << running.Errors();
}

}  // namespace
