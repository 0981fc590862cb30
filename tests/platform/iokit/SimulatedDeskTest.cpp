/*
 * Checks the simulated desk, which holds at most one switch at a time, by changing it through the
 * desk functions and then looking at it from three sides: the IOKit registry, the switch object
 * itself and the lines of text that describe it. The devices counted in the registry must agree
 * with what the desk says is plugged in. The desk and the virtual clock are shared state, and each
 * desk test expects to begin with an empty desk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "IOKitTesting.h"
#include "iokit/devices/SimulatedDesk.h"
#include "system/Clock.h"

using namespace iokit_testing;
using platform::devices::SwitchChoice;
using testing::ElementsAre;
namespace desk = platform::devices::desk;

namespace {

// How many USB devices of the vendor the registry holds now.
int DevicesOf(int vendorID) {
  io_iterator_t iterator = 0;
  // A failed lookup gives -1, which matches neither 0 nor 1, so it can't pass for an empty desk or
  // a plugged-in switch.
  if (IOServiceGetMatchingServices(kIOMasterPortDefault, Matching(kIOUSBDeviceClassName, {{kUSBVendorID, vendorID}}),
                                   &iterator))
    return -1;
  const int count = static_cast<int>(Walk(iterator, kUSBVendorID).size());
  IOObjectRelease(iterator);
  return count;
}

constexpr int kHIDVendor = 0x10D5, kUSBVendor = 0x0CF6;

TEST(SwitchChoice, NamesAKindAndItsPortsTheSameWayBothWays) {
  for (const char* text : {"hid:2", "hid:3", "hid:4", "usb:2", "usb:4", "none"}) {
    auto choice = platform::devices::ParseSwitchChoice(text);
    ASSERT_TRUE(choice) << text;
    EXPECT_EQ(platform::devices::ToString(*choice), text);
  }
  // A bare "usb" takes four ports. The texts refused below show that parsing is strict about case,
  // spaces, trailing parts and the counts a kind has: usb takes 2 or 4 but not 3.
  EXPECT_EQ(platform::devices::ParseSwitchChoice("usb"), (SwitchChoice{SwitchChoice::kUSB, 4}));
  for (const char* text : {"", "hid:0", "hid:-2", "usb:3", "HID", "none:2", "hid:2:3", "usb: 2"})
    EXPECT_FALSE(platform::devices::ParseSwitchChoice(text)) << text;
}

TEST(Desk, ANewSwitchIsPluggedInAndReplacesTheOneBefore) {
  EXPECT_EQ(desk::OnDesk().kind, SwitchChoice::kNone);
  desk::PlugInNew({SwitchChoice::kHID, 2});
  EXPECT_EQ(DevicesOf(kHIDVendor), 1);
  ASSERT_NE(desk::HIDSwitch(), nullptr);
  EXPECT_EQ(desk::USBSwitch(), nullptr);
  EXPECT_EQ(desk::HIDSwitch()->Status()[1] >> 4, 2) << "two ports";

  desk::PlugInNew({SwitchChoice::kUSB, 4});
  EXPECT_EQ(DevicesOf(kHIDVendor), 0) << "the HID switch was unplugged and taken away";
  EXPECT_EQ(DevicesOf(kUSBVendor), 1);
  EXPECT_EQ(desk::OnDesk(), (SwitchChoice{SwitchChoice::kUSB, 4}));

  // A default choice has the kind none, so plugging it in clears the desk.
  desk::PlugInNew({});
  EXPECT_EQ(DevicesOf(kUSBVendor), 0);
  EXPECT_EQ(desk::OnDesk().kind, SwitchChoice::kNone);
  EXPECT_FALSE(desk::IsPluggedIn());
}

TEST(Desk, UnplugsAndPlugsInTheSameSwitchOnlyWhenThatChangesSomething) {
  EXPECT_FALSE(desk::Unplug()) << "the desk is empty";
  EXPECT_FALSE(desk::PlugIn());
  desk::PlugInNew({SwitchChoice::kHID, 4});
  EXPECT_FALSE(desk::PlugIn()) << "plugged in already";
  EXPECT_TRUE(desk::Unplug());
  EXPECT_EQ(DevicesOf(kHIDVendor), 0);
  EXPECT_FALSE(desk::Unplug());
  EXPECT_TRUE(desk::PlugIn());
  EXPECT_EQ(DevicesOf(kHIDVendor), 1);
  EXPECT_TRUE(desk::IsPluggedIn());
}

TEST(Desk, DescribesTheSwitchAsItStandsNow) {
  EXPECT_THAT(desk::Describe(), ElementsAre("switch: none"));
  desk::PlugInNew({SwitchChoice::kHID, 4});
  EXPECT_THAT(desk::Describe(),
              ElementsAre("switch: hid, 4 ports, plugged in", "  port: selected 1, settled 1; available 1 2 3 4",
                          "  buzzer on; auto-scan off; every 10 s; trigger key 0x47",
                          "  audio follows the selected port; hub 1 follows the selected port; hub 2 follows the "
                          "selected port"));

  {
    HIDLink link{kHIDVendor, 0x5500};
    // Command arguments count ports from 0 and the description counts from 1: argument 2 to 0x81
    // shows as port 3, and 3 to 0x8B as port 4. The clock stands still meanwhile, so the settled
    // port is still 1 below.
    for (std::vector<UInt8> command : {std::vector<UInt8>{4, 0x81, 2, 0, 0, 0, 0, 0},
                                       {4, 0x86, 0, 0, 0, 0, 0, 0},
                                       {4, 0x8B, 3, 0, 0, 0, 0, 0},
                                       {4, 0x90, 0, 0, 0, 0, 0, 0}})
      EXPECT_EQ(link.Set(command), kIOReturnSuccess);
  }
  desk::Unplug();
  EXPECT_THAT(desk::Describe(),
              ElementsAre("switch: hid, 4 ports, unplugged", "  port: selected 3, settled 1; available 1 2 3 4",
                          "  buzzer off; auto-scan off; every 10 s; trigger key 0x47",
                          "  audio follows the selected port; hub 1 follows the selected port; hub 2 fixed to port 4"));
  // Unplugging keeps the switch and its settings, and its selection goes on settling: after one
  // second of virtual time port 3 is settled, though nothing is plugged in.
  platform::clock::Advance(platform::clock::kPerSecond);
  EXPECT_EQ(desk::Describe()[1], "  port: selected 3, settled 3; available 1 2 3 4");

  desk::PlugInNew({SwitchChoice::kUSB, 2});
  EXPECT_THAT(desk::Describe(),
              ElementsAre("switch: usb, 2 ports, plugged in", "  port: selected 1; available 1 2",
                          "  buzzer on; auto-scan off; every 10 s", "  audio follows the selected port"));
}

}  // namespace
