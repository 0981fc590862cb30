// A switch found while the login session is switched out is only recorded; the one-shot match
// takes it up when the session comes back.
#include "Discovery.h"

using namespace discovery_testing;

namespace {

class SessionOut : public Discovery {
 protected:
  // Discovery is started while the session is still active, so its notifications are in place when
  // a test plugs a switch in.
  void SetUp() override {
    Discovery::SetUp();
    ASSERT_EQ(Start(), kIOReturnSuccess);
    KVMSwitch.sessionInactive = 1;
  }

  // What the application does when the session becomes active again: under the lock, the
  // recorded switch is matched again by its IDs.
  static void SessionReturns() {
    MPEnterCriticalRegion(KVMSwitch.lock, kDurationForever);
    KVMSwitch.sessionInactive = 0;
    if (Info().status == 1) {
      // Cleared before the match, because a recorded switch makes discovery ignore what it finds,
      // as SecondSwitchWhileOneIsRecordedIsIgnored shows. If the match finds nothing, 0 is also
      // the right state to end in.
      Info().status = 0;
      HIDGetMatchingDevice(&KVMSwitch, &Info().device);
    }
    MPExitCriticalRegion(KVMSwitch.lock);
  }
};

}  // namespace

TEST_F(SessionOut, HIDSwitchIsRecordedThenOpenedWhenTheSessionReturns) {
  SimulatedHIDSwitch hidSwitch;
  hidSwitch.Attach();
  // The found line alone: no decoded block follows, as the switch is not read yet.
  EXPECT_EQ(DeliverCapturing(), FoundLine(0x10D5, 0x5500, 2));
  EXPECT_EQ(Info().status, 1);
  EXPECT_EQ(Info().transport, 2);
  EXPECT_EQ(Info().device.vendorID, 0x10D5);
  EXPECT_EQ(Info().device.productID, 0x5500);
  EXPECT_EQ(Info().device.hidDevice, nullptr);
  EXPECT_EQ(Info().device.notification, IO_OBJECT_NULL);
  EXPECT_EQ(theTimer, nullptr);
  EXPECT_EQ(CurrentIconNumber, -1);
  EXPECT_EQ(TileChanges(), 0u);
  EXPECT_TRUE(hidSwitch.Reads().empty());

  StderrCapture capture;
  SessionReturns();
  EXPECT_EQ(capture.Stop(), OpenedLines(hidSwitch));
  EXPECT_EQ(Info().status, 2);
  EXPECT_NE(theTimer, nullptr);
  EXPECT_EQ(live::Count("IONotification"), 1u);
  // The 258 are the iterators discovery keeps for its own registrations, so a larger count would
  // mean that the match kept one.
  EXPECT_EQ(live::Count("IOIterator"), 258u) << "the one-shot iterator is given back";
}

TEST_F(SessionOut, USBSwitchIsRecordedThenHandedToTheAttachment) {
  SimulatedUSBSwitch usbSwitch;
  usbSwitch.Attach();
  EXPECT_EQ(DeliverCapturing(), FoundLine(0x0CF6, 0x6B01, 1));
  EXPECT_EQ(Info().status, 1);
  EXPECT_EQ(Info().transport, 1);
  EXPECT_EQ(CurrentIconNumber, -1);
  EXPECT_TRUE(usbSwitch.Requests().empty());
  EXPECT_EQ(theTimer, nullptr);

  StderrCapture capture;
  SessionReturns();
  // The switch is found anew as a HID device and then handed on to the USB look-up, so the found
  // line is written a second time.
  EXPECT_EQ(capture.Stop(), AttachedLines(usbSwitch));
  EXPECT_EQ(Info().status, 2);
  EXPECT_EQ(Info().transport, 1);
  EXPECT_EQ(CurrentIconNumber, 0);
  EXPECT_NE(theTimer, nullptr);
  EXPECT_EQ(live::Count("IOIterator"), 258u) << "both one-shot iterators are given back";
}

TEST_F(SessionOut, SwitchUnpluggedMeanwhileIsNotFound) {
  SimulatedHIDSwitch hidSwitch;
  hidSwitch.Attach();
  Deliver();
  hidSwitch.Terminate();
  EXPECT_EQ(DeliverCapturing(), "") << "a recorded switch has no removal notification";
  // Nothing tells the record about the unplugging; it is the match in SessionReturns that finds no
  // switch.
  EXPECT_EQ(Info().status, 1);
  StderrCapture capture;
  SessionReturns();
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(Info().status, 0);
  EXPECT_EQ(CurrentIconNumber, -1);
}

TEST_F(SessionOut, SecondSwitchWhileOneIsRecordedIsIgnored) {
  SimulatedHIDSwitch first;
  SimulatedHIDSwitch::Options options;
  options.productID = 0x5501;
  SimulatedHIDSwitch second(options);
  first.Attach();
  Deliver();
  second.Attach();
  EXPECT_EQ(DeliverCapturing(), "");
  EXPECT_EQ(Info().device.productID, 0x5500);
}

// Failures of the one-shot match end it without a pass.
class OneShotFailures : public SessionOut, public testing::WithParamInterface<const char*> {};

TEST_P(OneShotFailures, LeaveTheSwitchUnopened) {
  SimulatedHIDSwitch hidSwitch;
  hidSwitch.Attach();
  Deliver();
  // Injected after discovery has recorded the switch, so that the fault strikes the one-shot
  // match.
  faults::Inject(GetParam(), kIOReturnNoMemory);
  StderrCapture capture;
  SessionReturns();
  EXPECT_EQ(capture.Stop(), "");
  // SessionReturns cleared the status before the match failed, so the switch is no longer recorded
  // either.
  EXPECT_EQ(Info().status, 0);
  EXPECT_TRUE(hidSwitch.Reads().empty());
  // IOServiceGetMatchingServices consumes the dictionary it is given; when CFNumberCreate fails
  // before that call, the match has to release the dictionary itself.
  EXPECT_EQ(live::Count("CFDictionary"), 0u);
  EXPECT_EQ(live::Count("CFNumber"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Calls, OneShotFailures,
                         testing::Values("IOServiceMatching", "CFNumberCreate", "IOServiceGetMatchingServices"));
