// The stand-in's records of what it handed out stay bounded however many objects a long run
// makes, and still catch a late use of a released one.
#include <gtest/gtest.h>

#include <set>

#include "IOKitTesting.h"
#include "iokit/devices/SimulatedHIDSwitch.h"

using namespace iokit_testing;
using platform::devices::SimulatedHIDSwitch;

namespace {

constexpr int kCycles = 3000;

// Each cycle makes and releases a plug-in and a device interface.
TEST(BoundedBookkeeping, DeviceInterfaceHandlesAreHandedOutAgainOnlyAfterAQuarantine) {
  SimulatedHIDSwitch hid;
  hid.Attach();
  // The HIDLink is a temporary, so its interface is closed and released at the end of this
  // statement; first keeps only the dead handle.
  IOHIDDeviceInterface122** first = HIDLink(0x10D5, 0x5500).device;
  std::set<const void*> handles{first};
  auto cycle = [&] {
    HIDLink link(0x10D5, 0x5500);
    // A failed ASSERT here returns from the lambda alone, so it ends this cycle and not the test.
    ASSERT_NE(link.device, nullptr);
    EXPECT_EQ(link.Get(5, 4).size(), 4u);
    handles.insert(link.device);
  };
  // Each cycle releases a plug-in and a device interface, so 100 cycles put 200 later releases
  // behind the dead handle.
  for (int times = 0; times < 100; ++times) cycle();
  const size_t misuses = platform::live::Misuses();
  EXPECT_EQ((*first)->open(first, 0), kIOReturnBadArgument) << "released 200 handles ago";
  EXPECT_EQ(platform::live::Misuses(), misuses + 1);

  for (int times = 0; times < kCycles; ++times) cycle();
  // In all, 3101 device interfaces were made, yet the set holds each distinct address once, so a
  // size under 150 means addresses came round again.
  EXPECT_LT(handles.size(), 150u) << "handles are handed out again";
  EXPECT_GT(handles.size(), 100u) << "but only after a few hundred later releases";
  hid.Terminate();
  EXPECT_EQ(Leaks(), Counts{});
}

TEST(BoundedBookkeeping, ADeadNameIsAMisuseHoweverLongAgoItDied) {
  SimulatedHIDSwitch hid;
  hid.Attach();
  const io_service_t first = First(kIOHIDDeviceKey);
  ASSERT_NE(first, 0u);
  IOObjectRelease(first);
  io_service_t last = first;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    const io_service_t service = First(kIOHIDDeviceKey);
    // Comparing with the previous name proves more than a difference: names rise strictly, so none
    // can repeat.
    EXPECT_GT(service, last) << "names are never handed out again";
    last = service;
    IOObjectRelease(service);
  }
  const size_t misuses = platform::live::Misuses();
  EXPECT_EQ(IOObjectRelease(first), KERN_INVALID_NAME);
  EXPECT_EQ(IOObjectRelease(last), KERN_INVALID_NAME);
  EXPECT_EQ(platform::live::Misuses(), misuses + 2);
  // Since names only rise, one 1000 above the latest has not been handed out yet; the error is the
  // same, but the misuse count stays put.
  EXPECT_EQ(IOObjectRelease(last + 1000), KERN_INVALID_NAME);
  EXPECT_EQ(platform::live::Misuses(), misuses + 2) << "a name never handed out is no misuse";
  hid.Terminate();
  EXPECT_EQ(Leaks(), Counts{});
}

TEST(BoundedBookkeeping, AStringReleasedLongAgoIsAMisuse) {
  CFStringRef first = CFStringCreateWithCString(nullptr, "first", kCFStringEncodingUTF8);
  CFRelease(first);
  for (int cycle = 0; cycle < kCycles; ++cycle)
    CFRelease(CFStringCreateWithCString(nullptr, "later", kCFStringEncodingUTF8));
  const size_t misuses = platform::live::Misuses();
  // A count of 0 marks a dead string. The allocator may have given the address to a live string,
  // and then there is no misuse to detect.
  if (CFGetRetainCount(first) != 0) GTEST_SKIP() << "skipped: the address now holds a live string";
  EXPECT_EQ(platform::live::Misuses(), misuses + 1);
  EXPECT_EQ(Leaks(), Counts{});
}

}  // namespace
