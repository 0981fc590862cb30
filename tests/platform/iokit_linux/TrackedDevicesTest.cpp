// The provider's following of the udev stream, with the events handed over in recorded orders
// and sysfs played by the test: what the registry is told after each read of the monitor.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "IOKitTesting.h"
#include "iokit/IOHIDLib.h"
#include "iokit/IOUSBLib.h"
#include "iokit/linux/TrackedDevices.h"

namespace {

namespace linux_devices = platform::linux_devices;
using linux_devices::DeviceEvent;
using linux_devices::SeenDevice;
using iokit_testing::First;

const std::string kSwitch = "/sys/devices/platform/vhci_hcd.0/usb1/1-1";
constexpr int kVendor = 0x10D5, kProduct = 0x5500;

// A HID switch as sysfs shows it: bound, with its HID interface and hidraw node, or added but
// not yet bound (no interfaces yet).
SeenDevice HIDSwitch(bool bound) {
  linux_devices::DeviceDescription description;
  description.syspath = kSwitch;
  description.node = "/dev/bus/usb/001/002";
  description.vendorID = kVendor;
  description.productID = kProduct;
  if (bound) {
    description.activeConfiguration = 1;
    description.configurations = {{9, 2, 18, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 0, 3, 0, 0, 0}};
    linux_devices::InterfaceDescription interface;
    interface.syspath = kSwitch + ":1.0";
    interface.interfaceClass = 3;
    interface.hidrawNode = "/dev/hidraw0";
    interface.maxFeatureReportSize = 8;
    description.interfaces.push_back(interface);
  }
  return {bound, description};
}

DeviceEvent Own(const char* action) { return {action, kSwitch, true}; }
DeviceEvent Below(const char* action) { return {action, kSwitch, false}; }

// What the kernel sends once it has bound a switch it added: its interface, HID device and
// hidraw node, the drivers bound from the bottom up, the USB device's bind last.
const std::vector<DeviceEvent> kBound = {Below("add"),  Below("add"),  Below("add"),
                                         Below("bind"), Below("bind"), Own("bind")};

class TrackedDevicesTest : public iokit_testing::NotificationTest {
 protected:
  void SetUp() override {
    NotificationTest::SetUp();
    IOServiceAddMatchingNotification(port, kIOFirstMatchNotification, IOServiceMatching(kIOHIDDeviceKey), Arrived,
                                     this, &arrivals);
    Arrived(this, arrivals);
  }
  void TearDown() override {
    devices.reset();
    Deliver();
    for (io_object_t interest : interests) IOObjectRelease(interest);
    IOObjectRelease(arrivals);
    NotificationTest::TearDown();
    EXPECT_EQ(iokit_testing::Leaks(), iokit_testing::Counts{});
  }

  // One read of the monitor, then what the loop's next pass delivers.
  void Read(const std::vector<DeviceEvent>& events) {
    devices->Apply(events);
    while (Deliver()) {
    }
  }
  bool SwitchInRegistry() {
    io_service_t service = First(kIOHIDDeviceKey, {{kIOHIDVendorIDKey, kVendor}, {kIOHIDProductIDKey, kProduct}});
    IOObjectRelease(service);
    return service != 0;
  }

  std::map<std::string, SeenDevice> sysfs;  // what the look-up finds
  int lookUps = 0;
  std::unique_ptr<linux_devices::TrackedDevices> devices =
      std::make_unique<linux_devices::TrackedDevices>(nullptr, [this](const std::string& syspath) {
        ++lookUps;
        auto found = sysfs.find(syspath);
        return found == sysfs.end() ? std::nullopt : std::optional<SeenDevice>(found->second);
      });
  // Arrivals handed over whose device could be used (an interest notification taken on it),
  // arrivals of a device already gone, and removals.
  int arrived = 0, arrivedGone = 0, terminated = 0;

 private:
  static void Arrived(void* self, io_iterator_t iterator) {
    auto* test = static_cast<TrackedDevicesTest*>(self);
    while (io_service_t service = IOIteratorNext(iterator)) {
      io_object_t interest = 0;
      if (IOServiceAddInterestNotification(test->port, service, kIOGeneralInterest, Message, self, &interest) ==
          kIOReturnSuccess) {
        ++test->arrived;
        test->interests.push_back(interest);
      } else {
        ++test->arrivedGone;
      }
      IOObjectRelease(service);
    }
  }
  static void Message(void* self, io_service_t, natural_t type, void*) {
    if (type == kIOMessageServiceIsTerminated) ++static_cast<TrackedDevicesTest*>(self)->terminated;
  }

  io_iterator_t arrivals = 0;
  std::vector<io_object_t> interests;
};

TEST_F(TrackedDevicesTest, ASwitchAddedBeforeItsDriverIsBoundIsTakenUpWhenTheBindArrives) {
  sysfs[kSwitch] = HIDSwitch(false);
  Read({Own("add")});
  EXPECT_FALSE(SwitchInRegistry()) << "not bound yet";
  EXPECT_EQ(First(kIOUSBDeviceClassName), 0u);
  sysfs[kSwitch] = HIDSwitch(true);
  Read(kBound);
  EXPECT_TRUE(SwitchInRegistry());
  EXPECT_EQ(arrived, 1);

  // The same order read one event at a time, the kernel already done when the add is read.
  Read({Own("remove")});
  EXPECT_FALSE(SwitchInRegistry());
  EXPECT_EQ(terminated, 1);
  Read({Own("add")});
  for (const DeviceEvent& event : kBound) Read({event});
  EXPECT_TRUE(SwitchInRegistry());
  EXPECT_EQ(arrived, 2) << "one arrival, however the events were read";
  EXPECT_EQ(arrivedGone, 0);
}

// Bursts of removals and additions of one switch, as `echo remove/add > .../uevent` makes them,
// each case a list of reads of the monitor ("r" a removal of the USB device, "a" its addition),
// with the switch plugged in and taken up before. It stays plugged in unless the case unplugs
// it meanwhile (sysfs no longer shows it).
TEST_F(TrackedDevicesTest, ABurstOfRemovalsAndAdditionsEndsWithEachDevicesLastState) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    bool unplugged;
    bool inRegistry;
  };
  std::string tenPairs;
  for (int pair = 0; pair < 10; ++pair) tenPairs += "ra";
  std::vector<std::string> eachAlone, inThrees;
  for (char action : tenPairs) eachAlone.push_back(std::string(1, action));
  for (size_t at = 0; at < tenPairs.size(); at += 3) inThrees.push_back(tenPairs.substr(at, 3));
  const Case cases[] = {
      {"remove+add in one read", {"ra"}, false, true},
      {"ten pairs in one read", {tenPairs}, false, true},
      {"ten pairs, each event read alone", eachAlone, false, true},
      {"ten pairs, read three events at a time", inThrees, false, true},
      {"add+remove in one read", {"ar"}, false, false},
      {"ten pairs and a removal, unplugged meanwhile", {tenPairs + "r"}, true, false},
      {"remove+add, unplugged before the read", {"ra"}, true, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    sysfs[kSwitch] = HIDSwitch(true);
    Read({Own("add")});
    ASSERT_TRUE(SwitchInRegistry());
    arrived = arrivedGone = terminated = 0;
    if (test.unplugged) sysfs.erase(kSwitch);
    for (const std::string& read : test.reads) {
      std::vector<DeviceEvent> events;
      for (char action : read) events.push_back(Own(action == 'r' ? "remove" : "add"));
      Read(events);
    }
    EXPECT_EQ(SwitchInRegistry(), test.inRegistry);
    EXPECT_EQ(arrivedGone, 0) << "no device handed over that had already gone";
    EXPECT_EQ(arrived - terminated, test.inRegistry ? 0 : -1) << "arrivals " << arrived << ", removals " << terminated;
    EXPECT_LE(arrived, static_cast<int>(test.reads.size())) << "at most one arrival per read";
    Read({Own("remove")});
  }
}

TEST_F(TrackedDevicesTest, AnAddAndRemoveOfANewDeviceTellTheRegistryNothing) {
  Read({Own("add"), Below("add"), Below("bind"), Own("bind"), Below("unbind"), Below("remove"), Own("remove")});
  EXPECT_EQ(First(kIOUSBDeviceClassName), 0u);
  EXPECT_EQ(arrived + arrivedGone, 0);
  EXPECT_EQ(lookUps, 0) << "its last state is known from the events";
  Read({Below("add"), Below("bind")});
  EXPECT_EQ(lookUps, 0) << "events below a device that is not followed";
  sysfs[kSwitch] = HIDSwitch(true);
  Read({Own("add"), Own("bind"), Own("remove"), Own("add")});
  EXPECT_EQ(lookUps, 1) << "a device is looked up once per read";
  EXPECT_EQ(arrived, 1);
}

}  // namespace
