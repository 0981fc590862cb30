// Opening a HID switch that discovery found: its device interface, the first status read, the
// Dock icon, the poll timer and the removal notification.
#include "Discovery.h"
#include "carbon/Delay.h"

using namespace discovery_testing;

namespace {

// Plugs in a simulated HID switch, lets discovery open it, and compares the written lines and the
// resulting record, timer, icon and live objects with what is expected. A switch attached before
// Start is opened by Start itself; one attached later is opened when the notification port is
// delivered. The failure cases break one step of the opening at a time and check that nothing of
// it is kept. The timing cases run the event loop and count the reads that reached the switch.
class Opening : public Discovery {};

}  // namespace

TEST_F(Opening, ReadsAndDecodesTheStatusShowsThePortStartsTheTimerAndRegistersRemoval) {
  // Ports count from 0, so 2 is the third port, and the same 2 is expected as current port and as
  // icon number.
  SimulatedHIDSwitch hidSwitch(OnPort<SimulatedHIDSwitch>(2));
  ASSERT_EQ(Start(), kIOReturnSuccess);
  hidSwitch.Attach();
  EXPECT_EQ(DeliverCapturing(), OpenedLines(hidSwitch));
  EXPECT_EQ(Info().status, 2);
  EXPECT_EQ(Info().transport, 2);
  EXPECT_EQ(Info().currentPort, 2);
  EXPECT_EQ(Info().portCount, 4);
  EXPECT_EQ(hidSwitch.Reads().size(), 2u) << "reports 5 and 4";
  EXPECT_EQ(CurrentIconNumber, 2);
  EXPECT_EQ(TileChanges(), 1u);
  EXPECT_NE(theTimer, nullptr);
  EXPECT_NE(Info().device.hidDevice, nullptr);
  EXPECT_NE(Info().device.notification, IO_OBJECT_NULL);
  EXPECT_EQ(live::Count("IONotification"), 1u);
  EXPECT_EQ(live::Count("IOCFPlugInInterface"), 0u) << "the plug-in is released";
  EXPECT_EQ(live::Count("IOHIDDeviceInterface"), 1u);
}

TEST_F(Opening, RegistersThePortHotKeysForTheSwitchsPortCount) {
  SimulatedHIDSwitch::Options threePorts;
  threePorts.ports = 3;
  SimulatedHIDSwitch hidSwitch(threePorts);
  // Four keys are loaded before the opening, but the switch reports three ports, so the fourth key
  // stays unregistered.
  EXPECT_EQ(HotKeysAtOpening(hidSwitch), (HotKeyIDs{{'PCH1', 1}, {'PCH2', 2}, {'PCH3', 3}}));
}

TEST_F(Opening, PollTimerTicksFiveSecondsAfterTheOpeningThenEveryTwo) {
  SimulatedHIDSwitch hidSwitch;
  hidSwitch.Attach();
  StderrCapture capture;
  ASSERT_EQ(Start(), kIOReturnSuccess);
  UInt32 opened = TickCount();
  size_t readsAtOpening = hidSwitch.Reads().size();
  RunCurrentEventLoop(4.9);
  EXPECT_EQ(hidSwitch.Reads().size(), readsAtOpening);
  // The two runs add up to 6.9 s: the tick at 5 s falls inside, the one at 7 s does not, and a
  // tick reads reports 5 and 4.
  RunCurrentEventLoop(2.0);
  EXPECT_EQ(hidSwitch.Reads().size(), readsAtOpening + 2);
  EXPECT_EQ(hidSwitch.Reads().back().Tick() - opened, 5 * 60u + 10) << "5 s, then two reads of 5 ticks each";
  capture.Stop();
}

TEST_F(Opening, FailedFirstReadStillCountsAsOpen) {
  SimulatedHIDSwitch hidSwitch;
  hidSwitch.FailReads(5, 5, kIOReturnNotResponding);
  hidSwitch.Attach();
  StderrCapture capture;
  ASSERT_EQ(Start(), kIOReturnSuccess);
  // The failed read does not stop the decoding: its line still follows, over twelve zero bytes,
  // and the opening goes on to start the timer and register for removal.
  EXPECT_EQ(capture.Stop(), FoundLine(0x10D5, 0x5500, 2) + "HIDGetReport - Could not getReport. Error: " +
                                std::to_string(static_cast<int32_t>(kIOReturnNotResponding)) + ".\n" + BufferLine({}));
  EXPECT_EQ(Info().status, 2);
  EXPECT_NE(theTimer, nullptr);
  EXPECT_NE(Info().device.notification, IO_OBJECT_NULL);
}

// Each failing step of the opening: its pair of lines (one when open itself fails), status 0,
// nothing started, nothing kept.
struct OpeningFailure {
  const char* name;
  const char* call;
  int32_t status;
  std::string interfaceLine;  // of HIDGetDeviceInterface
  // The code in the closing line. It equals the status when the call fails, but is kIOReturnError
  // when the call reports success and yields no object.
  uint32_t result;
};

class OpeningFailures : public Opening, public testing::WithParamInterface<OpeningFailure> {};

TEST_P(OpeningFailures, LeaveStatus0AndKeepNothing) {
  const OpeningFailure& failure = GetParam();
  SimulatedHIDSwitch hidSwitch;
  // The simulated switch itself refuses an open; the other calls fail through a fault aimed at
  // this switch's HID entry.
  if (std::string(failure.call) == "open") {
    hidSwitch.RefuseOpen(failure.status);
  } else {
    faults::Inject(failure.call, failure.status, 1, &hidSwitch.HIDDeviceEntry());
  }
  ASSERT_EQ(Start(), kIOReturnSuccess);
  hidSwitch.Attach();
  EXPECT_EQ(DeliverCapturing(),
            FoundLine(0x10D5, 0x5500, 2) + failure.interfaceLine +
                "HIDSetHIDDevice: Call to HIDDeviceInterface failed. Code result = " + Hex8(failure.result) + "\n");
  EXPECT_EQ(Info().status, 0);
  EXPECT_EQ(Info().transport, 2) << "until the next pass begins";
  EXPECT_EQ(Info().device.hidDevice, nullptr);
  EXPECT_EQ(Info().device.notification, IO_OBJECT_NULL);
  EXPECT_EQ(theTimer, nullptr);
  // No port's icon has been chosen, as the failure comes before a status is read.
  EXPECT_EQ(CurrentIconNumber, -1);
  EXPECT_TRUE(hidSwitch.Reads().empty());
  EXPECT_EQ(live::Count("IOHIDDeviceInterface"), 0u) << "an interface not kept is released";
  EXPECT_EQ(live::Count("IOCFPlugInInterface"), 0u);
  EXPECT_EQ(live::Count("IORegistryEntry"), 0u);
  EXPECT_FALSE(hotKeysRegistered) << "nothing opened, nothing registered";
}

// A status of 0 stands for a call that succeeds but hands back nothing. PlugInYieldsNothing, for
// example, prints ret = 00000000 in its own line and kIOReturnError in the closing one. The
// "(nil)" is how glibc prints a null pointer with %p.
INSTANTIATE_TEST_SUITE_P(
    Steps, OpeningFailures,
    testing::Values(
        OpeningFailure{"PlugIn", "IOCreatePlugInInterfaceForService", kIOReturnNoMemory,
                       "HIDGetDeviceInterface: unable to create plugin. ret = e00002bd, iodev = (nil)\n",
                       static_cast<uint32_t>(kIOReturnNoMemory)},
        OpeningFailure{"PlugInYieldsNothing", "IOCreatePlugInInterfaceForService", 0,
                       "HIDGetDeviceInterface: unable to create plugin. ret = 00000000, iodev = (nil)\n",
                       static_cast<uint32_t>(kIOReturnError)},
        OpeningFailure{"Interface", "QueryInterface", E_NOINTERFACE,
                       "HIDGetDeviceInterface: unable to create a device interface. ret = 80000004, dev = (nil)\n",
                       static_cast<uint32_t>(E_NOINTERFACE)},
        OpeningFailure{"InterfaceYieldsNothing", "QueryInterface", 0,
                       "HIDGetDeviceInterface: unable to create a device interface. ret = 00000000, dev = (nil)\n",
                       static_cast<uint32_t>(kIOReturnError)},
        OpeningFailure{"Open", "open", kIOReturnExclusiveAccess, "", static_cast<uint32_t>(kIOReturnExclusiveAccess)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Opening, FailedOpeningSkipsTheRestOfTheBatchAndTheNextArrivalIsConsideredAfresh) {
  SimulatedHIDSwitch refusing;
  refusing.RefuseOpen(kIOReturnExclusiveAccess);
  refusing.Attach();
  StderrCapture capture;
  ASSERT_EQ(Start(), kIOReturnSuccess);
  capture.Stop();
  EXPECT_EQ(Info().status, 0);
  SimulatedHIDSwitch::Options options;
  options.productID = 0x5501;
  SimulatedHIDSwitch next(options);
  next.Attach();
  // The refusing switch is still plugged in. The whole text is compared, so this also shows that
  // the second delivery writes nothing about it.
  EXPECT_EQ(DeliverCapturing(), OpenedLines(next));
  EXPECT_EQ(Info().status, 2);
  EXPECT_EQ(Info().device.productID, 0x5501);
}

TEST_F(Opening, RemovalStopsTheTicks) {
  SimulatedHIDSwitch hidSwitch;
  hidSwitch.Attach();
  StderrCapture capture;
  ASSERT_EQ(Start(), kIOReturnSuccess);
  RunCurrentEventLoop(6.0);
  ASSERT_EQ(hidSwitch.Reads().size(), 4u) << "the opening's read and one tick's";
  hidSwitch.Terminate();
  Deliver();
  // Counted after the removal has been handled. At one tick every 2 s, the 20 s that follow would
  // hold several if the timer were still running.
  int opens = faults::Calls("open");
  RunCurrentEventLoop(20.0);
  capture.Stop();
  EXPECT_EQ(faults::Calls("open"), opens) << "no tick tries the interface again";
  EXPECT_EQ(theTimer, nullptr);
}
