// A day of polling and ten thousand plug cycles on the virtual clock: the stand-in's objects
// come back to where they started, nothing unexpected reaches standard error, and the
// resident memory stays flat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include "RunningApplication.h"
#include "StderrCapture.h"
#include "app/KVMSwitch.h"
#include "app/Polling.h"
#include "carbon/EventLoop.h"
#include "corefoundation/CoreFoundation.h"
#include "hid/HIDDiscovery.h"
#include "iokit/devices/SimulatedHIDSwitch.h"
#include "iokit/devices/SimulatedUSBSwitch.h"
#include "system/LiveObjects.h"
#include "ui/MainWindow.h"

using platform::devices::SimulatedHIDSwitch;
using platform::devices::SimulatedUSBSwitch;
namespace live = platform::live;
namespace user = platform::user;

namespace {

bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

constexpr double kHour = 3600;
// AddressSanitizer makes a cycle several times slower: under it, fewer cycles keep the run short.
const int kPlugCycles = UnderAddressSanitizer() ? 2000 : 10000;
constexpr int kPollsPerHour = 1800;

using Counts = std::map<std::string, size_t>;
Counts LiveObjects() {
  Counts counts;
  for (const char* kind : {"IORegistryEntry", "IOIterator", "IONotification", "IONotificationPort", "IOMasterPort",
                           "IOCFPlugInInterface", "IOHIDDeviceInterface", "IOUSBDeviceInterface",
                           "IOUSBInterfaceInterface", "CFDictionary", "CFString", "CFNumber", "CFURL", "Ptr", "Handle",
                           "GWorld", "CGImage", "IconRef", "EventLoopTimer", "EventRef", "EventHandlerRef", "Window",
                           "Control", "Menu", "MenuBar", "Region", "IBNibRef", "MPCriticalRegion"})
    if (size_t count = live::Count(kind)) counts[kind] = count;
  return counts;
}

// The lines the program writes while switches come and go and are polled and the settings are
// edited; any other line is unexpected.
bool Expected(const std::string& line) {
  static const std::string fixed[] = {
      "HIDDeviceAdded: Found device info with vendorID=0x10D5 deviceID=0x5500. Version: 2",
      "HIDDeviceAdded: Found device info with vendorID=0xCF6 deviceID=0x6B01. Version: 1",
      "USBDeviceAdded: USBGetDeviceInfo found device info with vendorID=0xCF6 deviceID=0x6B01",
      "keycode - 18 - Charcode - 49 ",  // the key "1" typed into a hot key field
  };
  static const std::string decoded = "USB Buffer Info: ";
  if (line.compare(0, decoded.size(), decoded) == 0) return line.size() == decoded.size() + 12 * 3 - 1;
  return std::find(std::begin(fixed), std::end(fixed), line) != std::end(fixed);
}

// The lines written since the last look that no switch coming, going or being polled writes.
std::string UnexpectedLines(StderrCapture& capture) {
  std::istringstream written(capture.Take());
  std::string unexpected;
  for (std::string line; std::getline(written, line);)
    if (!Expected(line)) unexpected += line + "\n";
  return unexpected;
}

size_t ResidentBytes() {
  unsigned long size = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  if (std::fscanf(statm, "%lu %lu", &size, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}


constexpr UInt32 kControlOption = controlKey | optionKey;
constexpr UInt32 kKeyOne = 18, kKeyTwo = 19;  // the keys "1" and "2"

// The program as start-up leaves it, with discovery started.
class Soak : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(HIDSetMatchingDevices(&KVMSwitch, DeviceList, VendorCount), kIOReturnSuccess);
    RegisterHotKeys();
    atStart = LiveObjects();
  }

  static void Deliver() {
    while (platform::runloop::PerformSignalledSources()) {
    }
  }

  // Plugs the switch in and out again; false when it was not opened or not let go.
  template <class Switch>
  static bool PlugCycle(Switch& plugged, int transport) {
    plugged.Attach();
    Deliver();
    const bool opened = KVMSwitch.info.status == 2 && KVMSwitch.info.transport == transport;
    plugged.Terminate();
    Deliver();
    plugged.ForgetTransfers();
    return opened && KVMSwitch.info.status == 0;
  }

  // The person opens the settings dialog, gives port 1 the key "1" again and presses OK,
  // which writes the hot key file and registers the hot keys anew.
  static void EditTheSettings() {
    ASSERT_EQ(user::ShowApplication(), noErr);
    const WindowRef window = user::WindowTitled("Orrendel Preferences")->window;
    ASSERT_EQ(user::ClickControl(window, kHotKeyIDs[0]), noErr);
    user::PressKey(kKeyOne);
    ASSERT_EQ(user::ClickButtonTitled(window, "OK"), noErr);
    ASSERT_FALSE(user::WindowTitled("Orrendel Preferences")->visible);
  }

  // A day of polling a HID switch; every few hours the session is switched out for a while,
  // and the settings are edited.
  void PollForADay() {
    hidSwitch.Attach();
    Deliver();
    ASSERT_EQ(KVMSwitch.info.status, 2);
    for (int hour = 1; hour <= 24; ++hour) {
      if (hour % 6 == 0) {
        ASSERT_EQ(user::SwitchSessionOut(), noErr);
        RunCurrentEventLoop(600);
        ASSERT_EQ(user::SwitchSessionIn(), noErr);
        Deliver();
      }
      if (hour % 4 == 0) EditTheSettings();
      RunCurrentEventLoop(hour % 6 == 0 ? kHour - 600 : kHour);
      ASSERT_EQ(KVMSwitch.info.status, 2) << "hour " << hour;
      const double polls = hour % 6 == 0 ? kPollsPerHour - 300 : kPollsPerHour;  // none while switched out
      EXPECT_NEAR(static_cast<double>(hidSwitch.Reads().size()), 2.0 * polls, 8.0) << "hour " << hour;
      hidSwitch.ForgetTransfers();
      EXPECT_EQ(UnexpectedLines(capture), "") << "hour " << hour;
      if (hour == 1) afterFirstHour = ResidentBytes();
    }
    hidSwitch.ForgetTransfers();
    ASSERT_EQ(user::PressKey(kKeyTwo, kControlOption), noErr);
    ASSERT_FALSE(hidSwitch.Received().empty());
    EXPECT_EQ(hidSwitch.Received().back().bytes, (std::vector<UInt8>{4, 0x81, 1, 0, 0, 0, 0, 0}))
        << "the hot key of port 2 still switches ports";
    hidSwitch.Terminate();
    Deliver();
  }

  // Plug cycles alternating HID and USB switches.
  void PlugInAndOut() {
    for (int cycle = 0; cycle < kPlugCycles; ++cycle) {
      const bool cycled = cycle % 2 ? PlugCycle(usbSwitch, TRANSPORT_USB) : PlugCycle(hidSwitch, TRANSPORT_HID);
      ASSERT_TRUE(cycled) << "cycle " << cycle;
      if (cycle % 1000 == 999) {
        EXPECT_EQ(UnexpectedLines(capture), "") << "cycle " << cycle;
      }
    }
  }

  // What is live now that was not at the start.
  Counts Kept() const {
    Counts kept = LiveObjects();
    for (auto& [kind, count] : atStart) kept[kind] -= count;
    std::erase_if(kept, [](const auto& entry) { return entry.second == 0; });
    return kept;
  }

  RunningApplication running;
  SimulatedHIDSwitch hidSwitch;
  SimulatedUSBSwitch usbSwitch;
  StderrCapture capture;
  Counts atStart;
  size_t afterFirstHour = 0;
};

TEST_F(Soak, ADayOfPollingLeavesNothingBehind) {
  PollForADay();
  EXPECT_EQ(UnexpectedLines(capture), "");
  capture.Stop();
  // The removed switch's device interface stays in the record until the next switch is found.
  EXPECT_EQ(Kept(), (Counts{{"IOHIDDeviceInterface", 1}}));
  EXPECT_EQ(live::Misuses(), 0u);
}

TEST_F(Soak, TenThousandPlugCyclesLeaveNothingBehind) {
  if (kPlugCycles < 10000) std::printf("note: %d plug cycles under AddressSanitizer\n", kPlugCycles);
  PlugInAndOut();
  EXPECT_EQ(UnexpectedLines(capture), "");
  capture.Stop();
  // The last switch was a USB switch: its device interface stays in the record until the next
  // switch is found.
  EXPECT_EQ(Kept(), (Counts{{"IOUSBDeviceInterface", 1}}));
  EXPECT_EQ(live::Misuses(), 0u);
}

TEST_F(Soak, ResidentMemoryStaysFlat) {
  if (UnderAddressSanitizer()) GTEST_SKIP() << "skipped: AddressSanitizer holds freed memory back";
  PollForADay();
  PlugInAndOut();
  capture.Stop();
  constexpr size_t kMargin = 2 << 20;
  const size_t atEnd = ResidentBytes();
  EXPECT_LE(atEnd, afterFirstHour + kMargin) << "after the first hour " << afterFirstHour << ", at the end " << atEnd;
}

}  // namespace
