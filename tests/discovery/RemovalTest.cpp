// Removal of the held switch of either transport, plugging it in again, and a new switch
// taking the place of one that is still plugged in.
#include <memory>

#include "Discovery.h"
#include "iokit/IOMessage.h"
#include "kvm/KVMCommands.h"

using namespace discovery_testing;

namespace {

enum class Kind { kHID, kUSB };

// One switch of the kind, opened or attached by discovery.
class Removal : public Discovery, public testing::WithParamInterface<Kind> {
 protected:
  // Discovery starts before the switch is plugged in, so the switch arrives through a
  // notification. Port 1 is used because the record starts zeroed: a 1 in it must have been read
  // from the switch. Tests begin with status 2, the switch held open.
  void SetUp() override {
    Discovery::SetUp();
    if (GetParam() == Kind::kHID) {
      SimulatedHIDSwitch::Options options;
      options.port = 1;
      plugged = std::make_unique<SimulatedHIDSwitch>(options);
    } else {
      SimulatedUSBSwitch::Options options;
      options.port = 1;
      plugged = std::make_unique<SimulatedUSBSwitch>(options);
    }
    ASSERT_EQ(Start(), kIOReturnSuccess);
    plugged->Attach();
    Deliver();
    ASSERT_EQ(Info().status, 2);
  }
  // Ends the capture before the base class checks for misuse, so stderr is back in place by then.
  void TearDown() override {
    capture.Stop();
    Discovery::TearDown();
  }
  int Transport() const { return GetParam() == Kind::kHID ? 2 : 1; }

  // Runs from the fixture's construction, so it also holds what SetUp caused to be written; a test
  // calls Take() to drop that before it checks its own output.
  StderrCapture capture;
  std::unique_ptr<platform::devices::SimulatedSwitch> plugged;
};

// Becomes the end of the test's name, as in Kinds/Removal.OtherMessagesChangeNothing/USB.
std::string KindName(const testing::TestParamInfo<Kind>& info) { return info.param == Kind::kHID ? "HID" : "USB"; }

}  // namespace

TEST_P(Removal, UnpluggingDropsTheSwitchAndShowsTheDefaultIcon) {
  ASSERT_EQ(CurrentIconNumber, 1);
  ASSERT_NE(theTimer, nullptr) << "the switch is polled";
  unsigned tileChanges = TileChanges();
  // The removal takes effect in Deliver(), so the output of the set-up can still be dropped in
  // between.
  plugged->Terminate();
  capture.Take();
  Deliver();
  EXPECT_EQ(capture.Take(), "");
  EXPECT_EQ(Info().status, 0);
  EXPECT_EQ(Info().device.notification, IO_OBJECT_NULL);
  EXPECT_EQ(live::Count("IONotification"), 0u);
  EXPECT_EQ(theTimer, nullptr);
  EXPECT_EQ(CurrentIconNumber, -1);
  EXPECT_EQ(TileChanges(), tileChanges + 1);
  EXPECT_EQ(Info().transport, Transport()) << "the transport stays until the next pass";
  EXPECT_TRUE(Info().device.hidDevice != nullptr || Info().device.usbDevice != nullptr)
      << "the record keeps its interfaces";
}

TEST_P(Removal, CommandsAfterRemovalReachTheKeptInterfacesAndFailWithNoDevice) {
  plugged->Terminate();
  Deliver();
  capture.Take();
  // The command goes through the interface pointer that the removal left in the record. It has to
  // fail with an error, and the misuse count shows that no released object was touched.
  EXPECT_EQ(KVMSetPortNumber(&Info(), 2), kIOReturnNoDevice);
  EXPECT_EQ(live::Misuses(), 0u);
}

TEST_P(Removal, OtherMessagesChangeNothing) {
  void* timer = theTimer;
  // Only termination may drop the switch; these four messages reach the same notification and must
  // leave the record, the timer and the icon alone.
  for (natural_t type : {kIOMessageServiceIsSuspended, kIOMessageServiceIsResumed, kIOMessageServiceIsRequestingClose,
                         kIOMessageServiceWasClosed}) {
    plugged->Message(type);
    Deliver();
  }
  EXPECT_EQ(Info().status, 2);
  EXPECT_EQ(theTimer, timer);
  EXPECT_EQ(CurrentIconNumber, 1);
  EXPECT_EQ(live::Count("IONotification"), 1u);
}

TEST_P(Removal, PluggingTheSameSwitchInAgainTakesItUpAgainWithFreshObjects) {
  plugged->Terminate();
  Deliver();
  capture.Take();
  plugged->Attach();
  Deliver();
  EXPECT_EQ(Info().status, 2);
  EXPECT_EQ(Info().transport, Transport());
  EXPECT_EQ(CurrentIconNumber, 1);
  EXPECT_NE(theTimer, nullptr);
  EXPECT_EQ(live::Count("IONotification"), 1u);
  // Summed so that one check serves both kinds: 1 + 0 for HID, 0 + 1 for USB.
  EXPECT_EQ(live::Count("IOHIDDeviceInterface") + live::Count("IOUSBDeviceInterface"), 1u)
      << "the removed switch's interface is given back when the record is overwritten";
}

INSTANTIATE_TEST_SUITE_P(Kinds, Removal, testing::Values(Kind::kHID, Kind::kUSB), KindName);

// A held switch whose status read failed (status 0) is still plugged in when a second one
// arrives: the second is taken, the first one's objects are given back, and the first one's
// later removal leaves the second alone.
class Replacement : public Removal {};

TEST_P(Replacement, SecondSwitchAfterAFailedReadReplacesTheFirstAndSurvivesItsRemoval) {
  void* timer = theTimer;
  // Each transport fails in its own way, HID in its reads and USB when the device is opened, but
  // neither switch is unplugged.
  if (GetParam() == Kind::kHID) {
    static_cast<SimulatedHIDSwitch&>(*plugged).FailReads(5, 5, kIOReturnNotResponding);
  } else {
    static_cast<SimulatedUSBSwitch&>(*plugged).RefuseOpen(kIOReturnNotResponding);
  }
  // The failed read sets the status to 0, which lets discovery take another switch although the
  // first one's notification and interface are still held.
  KVMGetInformation(&Info());
  ASSERT_EQ(Info().status, 0);

  SimulatedHIDSwitch::Options options;
  // Another product ID and port than the first switch, so the record and the icon show which of
  // the two is held.
  options.productID = 0x5501;
  options.port = 3;
  SimulatedHIDSwitch second(options);
  second.Attach();
  Deliver();
  EXPECT_EQ(Info().status, 2);
  EXPECT_EQ(Info().device.productID, 0x5501);
  EXPECT_EQ(CurrentIconNumber, 3);
  EXPECT_EQ(theTimer, timer) << "the running timer goes on";
  // Were the first switch's notification still registered, its removal below would clear the
  // record that now describes the second.
  EXPECT_EQ(live::Count("IONotification"), 1u);
  EXPECT_EQ(live::Count("IOHIDDeviceInterface"), 1u);
  EXPECT_EQ(live::Count("IOUSBDeviceInterface"), 0u);

  plugged->Terminate();
  Deliver();
  EXPECT_EQ(Info().status, 2) << "the first switch's removal is not heard any more";
  EXPECT_NE(theTimer, nullptr);
  EXPECT_EQ(CurrentIconNumber, 3);

  // The second switch's own notification must still work after the first one's removal.
  second.Terminate();
  Deliver();
  EXPECT_EQ(Info().status, 0);
  EXPECT_EQ(theTimer, nullptr);
  EXPECT_EQ(CurrentIconNumber, -1);
}

TEST_P(Replacement, SwitchRecordedWhileTheSessionIsOutAlsoReplacesTheFirst) {
  if (GetParam() == Kind::kHID) {
    static_cast<SimulatedHIDSwitch&>(*plugged).FailReads(5, 5, kIOReturnNotResponding);
  } else {
    static_cast<SimulatedUSBSwitch&>(*plugged).RefuseOpen(kIOReturnNotResponding);
  }
  KVMGetInformation(&Info());
  // From here a switch that is found is only recorded, with status 1. The first one's objects are
  // given up all the same and none are made for the second, hence the zero counts below.
  KVMSwitch.sessionInactive = 1;
  SimulatedHIDSwitch::Options options;
  options.productID = 0x5501;
  SimulatedHIDSwitch second(options);
  second.Attach();
  Deliver();
  EXPECT_EQ(Info().status, 1);
  EXPECT_EQ(live::Count("IONotification"), 0u);
  EXPECT_EQ(live::Count("IOHIDDeviceInterface") + live::Count("IOUSBDeviceInterface"), 0u);
  plugged->Terminate();
  Deliver();
  EXPECT_EQ(Info().status, 1) << "the recorded switch stays recorded";
}

// Deriving from Removal does not bring its instantiation along; without this line the Replacement
// tests would not run.
INSTANTIATE_TEST_SUITE_P(Kinds, Replacement, testing::Values(Kind::kHID, Kind::kUSB), KindName);
