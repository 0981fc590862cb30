// What the discovery tests share: a fresh switch record with its lock, discovery started on
// the main run loop, delivery of what the notification port holds, and the accounting of
// what the stand-in hands out.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "StderrCapture.h"
#include "app/DockIcon.h"
#include "app/KVMSwitch.h"
#include "app/Polling.h"
#include "carbon/HotKeys.h"
#include "carbon/UserSide.h"
#include "corefoundation/CoreFoundation.h"
#include "hid/HIDDiscovery.h"
#include "iokit/IOKit.h"
#include "iokit/devices/SimulatedHIDSwitch.h"
#include "iokit/devices/SimulatedUSBSwitch.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

namespace discovery_testing {

using platform::devices::SimulatedHIDSwitch;
using platform::devices::SimulatedUSBSwitch;
namespace faults = platform::faults;
namespace live = platform::live;

// The kinds of object the stand-in hands out, with the counts of those live now.
using Counts = std::map<std::string, size_t>;
inline Counts LiveObjects() {
  Counts counts;
  for (const char* kind : {"IORegistryEntry", "IOIterator", "IONotification", "IONotificationPort", "IOMasterPort",
                           "IOCFPlugInInterface", "IOHIDDeviceInterface", "IOUSBDeviceInterface",
                           "IOUSBInterfaceInterface", "CFDictionary", "CFString", "CFNumber", "Ptr"})
    if (size_t count = live::Count(kind)) counts[kind] = count;
  return counts;
}

// The IDs of the hot keys in force, as signature and number.
using HotKeyIDs = std::vector<std::pair<OSType, UInt32>>;
inline HotKeyIDs HotKeysInForce() {
  HotKeyIDs ids;
  for (const auto& hotKey : platform::carbon::RegisteredHotKeys()) ids.emplace_back(hotKey.id.signature, hotKey.id.id);
  return ids;
}

inline std::string Hex8(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%08X", value);
  return text;
}

inline std::string FoundLine(int vendorID, int productID, int transport) {
  char line[120];
  snprintf(line, sizeof line, "HIDDeviceAdded: Found device info with vendorID=0x%X deviceID=0x%X. Version: %d\n",
           vendorID, productID, transport);
  return line;
}

inline std::string ProbeFailedLine(uint32_t result) {
  return "HIDDeviceAdded: Call to HIDFindSwitcherVersion failed. Code result = " + Hex8(result) + "\n";
}

inline std::string USBFoundLine(int vendorID, int productID) {
  char line[120];
  snprintf(line, sizeof line, "USBDeviceAdded: USBGetDeviceInfo found device info with vendorID=0x%X deviceID=0x%X\n",
           vendorID, productID);
  return line;
}

// A switch's options with the port selected, counted from 0.
template <class Switch>
typename Switch::Options OnPort(int port) {
  typename Switch::Options options;
  options.port = port;
  return options;
}

// The line that decoding writes for the block.
inline std::string BufferLine(const std::array<UInt8, 12>& b) {
  char line[80];
  snprintf(line, sizeof line, "USB Buffer Info: %02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x-%02x\n", b[0],
           b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11]);
  return line;
}

// The block a USB switch's serial number gives: its three code units, low byte first.
inline std::array<UInt8, 12> USBBlock(const SimulatedUSBSwitch& usbSwitch) {
  std::array<UInt8, 12> block{};
  std::u16string serial = usbSwitch.SerialNumber();
  for (size_t unit = 0; unit < 3; ++unit) {
    block[2 * unit] = static_cast<UInt8>(serial[unit] & 0xFF);
    block[2 * unit + 1] = static_cast<UInt8>(serial[unit] >> 8);
  }
  return block;
}

// What a HID switch's opening writes: the found line and the decoding of its first read.
inline std::string OpenedLines(SimulatedHIDSwitch& hidSwitch) {
  auto productID = static_cast<int>(std::get<int64_t>(hidSwitch.HIDProperties().at(kIOHIDProductIDKey)));
  return FoundLine(0x10D5, productID, 2) + BufferLine(hidSwitch.Status());
}

// What a USB switch's discovery and attachment write.
inline std::string AttachedLines(const SimulatedUSBSwitch& usbSwitch) {
  return FoundLine(0x0CF6, 0x6B01, 1) + USBFoundLine(0x0CF6, 0x6B01) + BufferLine(USBBlock(usbSwitch));
}

class Discovery : public testing::Test {
 protected:
  void SetUp() override {
    std::memset(&KVMSwitch, 0, sizeof KVMSwitch);
    ASSERT_EQ(MPCreateCriticalRegion(&KVMSwitch.lock), noErr);
    platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
  }
  void TearDown() override { EXPECT_EQ(live::Misuses(), 0u); }

  // Discovery as start-up starts it.
  IOReturn Start() { return HIDSetMatchingDevices(&KVMSwitch, DeviceList, VendorCount); }
  // Creates the notification port and registers nothing, for tests that run a pass themselves.
  void StartWithoutRows() { ASSERT_EQ(HIDSetMatchingDevices(&KVMSwitch, DeviceList, 0), kIOReturnSuccess); }

  // Delivers what the notification port holds, as the event loop does.
  static void Deliver() {
    while (platform::runloop::PerformSignalledSources()) {
    }
  }

  // Delivers and returns what was written meanwhile.
  static std::string DeliverCapturing() {
    StderrCapture capture;
    Deliver();
    return capture.Stop();
  }

  // One pass over every "IOHIDDevice" present now, whatever its IDs.
  static void PassOverEveryHIDDevice() {
    io_iterator_t iterator = IO_OBJECT_NULL;
    ASSERT_EQ(IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(kIOHIDDeviceKey), &iterator),
              kIOReturnSuccess);
    HIDDeviceAdded(&KVMSwitch, iterator);
    IOObjectRelease(iterator);
  }

  // With the default keys (Control+Option+1 to 4) loaded and discovery started, the switch is
  // plugged in and opened: the hot keys in force then.
  HotKeyIDs HotKeysAtOpening(platform::devices::SimulatedSwitch& simulated) {
    for (int i = 0; i < 4; ++i) KVMSwitch.hotKeys[i].keyCode = 18 + i;
    EXPECT_EQ(Start(), kIOReturnSuccess);
    EXPECT_FALSE(hotKeysRegistered);
    simulated.Attach();
    DeliverCapturing();
    EXPECT_EQ(Info().status, 2);
    return HotKeysInForce();
  }

  static _KVM_INFO& Info() { return KVMSwitch.info; }
  // How many times the Dock tile image was set.
  static unsigned TileChanges() { return platform::user::DockTileImage().changes; }
};

}  // namespace discovery_testing
