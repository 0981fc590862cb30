// The hand-off of a USB vendor-protocol switch from discovery to its attachment, and its polling.
#include <functional>

#include "Discovery.h"
#include "kvm/KVMCommands.h"
#include "system/Clock.h"
#include "usb/USBAttachment.h"

using namespace discovery_testing;
namespace vclock = platform::clock;

namespace {

// Adds nothing to Discovery but a suite name; the polling and failure fixtures below build on it.
class USBAttachment : public Discovery {};

}  // namespace

TEST_F(USBAttachment, AttachesWithTransport1ShowsThePortStartsThePollTimerAndRegistersRemoval) {
  SimulatedUSBSwitch usbSwitch(OnPort<SimulatedUSBSwitch>(1));
  ASSERT_EQ(Start(), kIOReturnSuccess);
  usbSwitch.Attach();
  EXPECT_EQ(DeliverCapturing(), AttachedLines(usbSwitch));
  EXPECT_EQ(Info().status, 2);
  EXPECT_EQ(Info().transport, 1);
  EXPECT_EQ(Info().currentPort, 1);
  EXPECT_EQ(Info().portCount, 4);
  EXPECT_EQ(CurrentIconNumber, 1);
  EXPECT_EQ(TileChanges(), 1u);
  EXPECT_NE(theTimer, nullptr);
  EXPECT_NE(Info().device.usbDevice, nullptr);
  // The HID side serves to find the switch; what the record keeps is the USB device's interface.
  EXPECT_EQ(Info().device.hidDevice, nullptr);
  EXPECT_EQ(Info().device.usbInterface, nullptr);
  EXPECT_NE(Info().device.notification, IO_OBJECT_NULL);
  EXPECT_EQ(live::Count("IONotification"), 1u);
  EXPECT_EQ(live::Count("IOUSBDeviceInterface"), 1u);
  // The plug-in is just the step towards the device interface and has to be released once that has
  // been obtained.
  EXPECT_EQ(live::Count("IOCFPlugInInterface"), 0u);
}

TEST_F(USBAttachment, RegistersThePortHotKeysForTheSwitchsPortCount) {
  SimulatedUSBSwitch::Options twoPorts;
  twoPorts.ports = 2;
  SimulatedUSBSwitch usbSwitch(twoPorts);
  // Four keys are loaded, but a switch with two ports gets the first two: each ID pairs a
  // signature such as 'PCH1' with the number 1.
  EXPECT_EQ(HotKeysAtOpening(usbSwitch), (HotKeyIDs{{'PCH1', 1}, {'PCH2', 2}}));
}

TEST_F(USBAttachment, SwitchPresentAtStartIsAttachedDuringRegistration) {
  SimulatedUSBSwitch usbSwitch;
  usbSwitch.Attach();
  StderrCapture capture;
  // The pass over devices already present runs inside the registration, so the lines appear
  // without a call to Deliver().
  ASSERT_EQ(Start(), kIOReturnSuccess);
  EXPECT_EQ(capture.Stop(), AttachedLines(usbSwitch));
  EXPECT_EQ(Info().status, 2);
}

// The USB device is looked up by the IDs the probe stored; the record then holds the IDs the
// device itself gives.
TEST_F(USBAttachment, MatchesByTheProbedIDsAndRecordsTheDevicesOwn) {
  // With no rows registered, plugging in sets nothing off, and the test decides when the pass
  // runs.
  StartWithoutRows();
  SimulatedUSBSwitch usbSwitch;
  usbSwitch.HIDProperties().erase(kIOHIDVendorIDKey);
  usbSwitch.HIDProperties().erase(kIOHIDProductIDKey);
  // With the HID entry's IDs erased, the probe reports 0x6B7F from this USB property, and the
  // look-up matches by it. The device itself answers 0x6B01, which is what the second line and the
  // record show.
  usbSwitch.USBProperties()[kUSBProductID] = int64_t{0x6B7F};
  usbSwitch.Attach();
  StderrCapture capture;
  PassOverEveryHIDDevice();
  EXPECT_EQ(capture.Stop(),
            FoundLine(0x0CF6, 0x6B7F, 1) + USBFoundLine(0x0CF6, 0x6B01) + BufferLine(USBBlock(usbSwitch)));
  EXPECT_EQ(Info().device.productID, 0x6B01);
  EXPECT_EQ(Info().status, 2);
}

TEST_F(USBAttachment, NoUSBDeviceWithTheProbedIDsWritesNothingMore) {
  StartWithoutRows();
  SimulatedUSBSwitch usbSwitch;
  // The HID entry now names a product that no USB device has, so the look-up comes back empty.
  // That is no error: nothing is written after the found line, and the record stays as it was.
  usbSwitch.HIDProperties()[kIOHIDProductIDKey] = int64_t{0x6B02};
  usbSwitch.Attach();
  StderrCapture capture;
  PassOverEveryHIDDevice();
  EXPECT_EQ(capture.Stop(), FoundLine(0x0CF6, 0x6B02, 1));
  EXPECT_EQ(Info().status, 0);
  EXPECT_EQ(Info().transport, 0);
  EXPECT_EQ(CurrentIconNumber, -1);
}

TEST_F(USBAttachment, FirstOfTwoSwitchesWithTheSameIDsIsTakenAndTheOtherReleasedSilently) {
  SimulatedUSBSwitch first(OnPort<SimulatedUSBSwitch>(2)), second(OnPort<SimulatedUSBSwitch>(3));
  first.Attach();
  second.Attach();
  StderrCapture capture;
  ASSERT_EQ(Start(), kIOReturnSuccess);
  EXPECT_EQ(capture.Stop(), AttachedLines(first));
  EXPECT_EQ(Info().currentPort, 2);
  // The second switch is let go without a single request being sent to it.
  EXPECT_TRUE(second.Requests().empty());
  EXPECT_EQ(live::Count("IOUSBDeviceInterface"), 1u);
  EXPECT_EQ(live::Count("IORegistryEntry"), 1u) << "only the removal notification's reference";
}

namespace {

// The switch's status request for its serial-number string (index 3): the setup bytes.
const std::vector<UInt8> kStatusRequest = {0x80, 0x06, 0x03, 0x03, 0x09, 0x04, 0x08, 0x00};

// A USB switch attached by discovery at the start of the test, and the moments that followed.
class USBPolling : public USBAttachment {
 protected:
  void SetUp() override {
    USBAttachment::SetUp();
    // Plugged in before Start(), so the attachment is complete when Start() returns and `start`
    // can be taken as its moment.
    usbSwitch.Attach();
    StderrCapture capture;
    ASSERT_EQ(Start(), kIOReturnSuccess);
    capture.Stop();
    ASSERT_EQ(Info().status, 2);
    start = vclock::Now();
    // The attachment sends requests of its own; StatusReads skips this many to leave those of the
    // ticks.
    attachmentRequests = usbSwitch.Requests().size();
  }

  // Runs the event loop until the moment, in seconds after the attachment.
  void RunUntil(double seconds) {
    // The moment counts from the attachment and not from the last call: after RunUntil(4.99),
    // RunUntil(11.5) runs the loop for another 6.51 seconds.
    RunCurrentEventLoop(vclock::ToSeconds(start + vclock::FromSeconds(seconds) - vclock::Now()));
  }

  // When each request after the attachment reached the switch, in seconds after it; every
  // one of them must be the status request.
  std::vector<double> StatusReads() const {
    std::vector<double> reads;
    for (size_t i = attachmentRequests; i < usbSwitch.Requests().size(); ++i) {
      const auto& request = usbSwitch.Requests()[i];
      EXPECT_EQ(request.bytes, kStatusRequest);
      reads.push_back(vclock::ToSeconds(request.time - start));
    }
    return reads;
  }

  // A member, so the switch still exists when TearDown runs. Port 0 is icon 0, which differs from
  // the default icon, -1.
  SimulatedUSBSwitch usbSwitch{OnPort<SimulatedUSBSwitch>(0)};
  vclock::Time start = 0;
  size_t attachmentRequests = 0;
};

}  // namespace

TEST_F(USBPolling, FirstTickAfterFiveSecondsThenEveryTwoEachOneStatusRequest) {
  StderrCapture capture;
  // Just short of the first tick at 5.
  RunUntil(4.99);
  EXPECT_TRUE(StatusReads().empty());
  RunUntil(11.5);
  // The next tick would come at 13, past the 11.5 reached here.
  EXPECT_EQ(StatusReads(), (std::vector<double>{5, 7, 9, 11}));
  EXPECT_EQ(capture.Stop(), BufferLine(USBBlock(usbSwitch)) + BufferLine(USBBlock(usbSwitch)) +
                                BufferLine(USBBlock(usbSwitch)) + BufferLine(USBBlock(usbSwitch)))
      << "each tick decodes the block it read";
  EXPECT_EQ(TileChanges(), 1u) << "the port shown at the attachment stays";
}

TEST_F(USBPolling, TheTileFollowsThePortAtTheNextTick) {
  StderrCapture capture;
  // The command changes the switch at once but not the tile; that waits for the tick at 5, which
  // reads the port back.
  EXPECT_EQ(KVMSetPortNumber(&Info(), 2), kIOReturnSuccess);
  RunUntil(4.99);
  EXPECT_EQ(CurrentIconNumber, 0) << "until the first tick";
  RunUntil(5.5);
  EXPECT_EQ(usbSwitch.SelectedPort(), 2);
  EXPECT_EQ(Info().currentPort, 2);
  EXPECT_EQ(Info().settledPort, 2);
  EXPECT_EQ(CurrentIconNumber, 2);
  // One change at the attachment, one at the tick.
  EXPECT_EQ(TileChanges(), 2u);
}

TEST_F(USBPolling, AFailedStatusReadAtATickShowsTheDefaultIconAndTheNextTickReadsAgain) {
  StderrCapture capture;
  RunUntil(5.5);
  ASSERT_EQ(CurrentIconNumber, 0);
  usbSwitch.RefuseOpen(kIOReturnNotResponding);
  // Drops the line of the tick at 5, so the next Take() holds the tick at 7 alone.
  capture.Take();
  RunUntil(7.5);
  // The same code twice: the function that failed writes it in lower case, its caller in upper
  // case.
  EXPECT_EQ(capture.Take(),
            "USBGetDeviceInfo: unable to open device. ret = e00002ed\n"
            "KVMGetInformation: Call to USBGetDeviceInfo failed. Code result = E00002ED\n");
  EXPECT_EQ(Info().status, 0);
  EXPECT_EQ(Info().settledPort, -1);
  EXPECT_EQ(Info().currentPort, 0) << "kept from the last good read";
  EXPECT_EQ(Info().transport, 1);
  EXPECT_EQ(CurrentIconNumber, -1);
  EXPECT_NE(theTimer, nullptr) << "the timer goes on";

  // Success as the status lifts the refusal, so the tick at 9 can open the device again.
  usbSwitch.RefuseOpen(kIOReturnSuccess);
  RunUntil(9.5);
  EXPECT_EQ(capture.Take(), BufferLine(USBBlock(usbSwitch)));
  EXPECT_EQ(CurrentIconNumber, 0) << "read and decoded through the same transport";
  EXPECT_EQ(Info().status, 0) << "a good read does not make the switch open again";
}

TEST_F(USBPolling, UnpluggingStopsTheTimerAndPluggingInAgainStartsItAfresh) {
  StderrCapture capture;
  RunUntil(5.5);
  ASSERT_NE(theTimer, nullptr);
  usbSwitch.Terminate();
  Deliver();
  EXPECT_EQ(theTimer, nullptr);
  EXPECT_EQ(CurrentIconNumber, -1);
  capture.Take();
  // The old timer would have ticked from 7 to 29 in this span.
  RunUntil(30);
  EXPECT_EQ(capture.Take(), "") << "no tick reads the removed switch";
  // The read at 5 came before the unplugging, and none followed.
  EXPECT_EQ(StatusReads(), (std::vector<double>{5}));

  usbSwitch.Attach();
  Deliver();
  ASSERT_EQ(Info().status, 2);
  EXPECT_NE(theTimer, nullptr);
  // Counted after the second attachment, so this index is that of the first request a tick sends.
  const size_t reattached = usbSwitch.Requests().size();
  // Plugged in again at 30, the switch is read at 35 and 37. Had the old rhythm gone on, a read
  // would have come at 31.
  RunUntil(37.5);
  ASSERT_EQ(usbSwitch.Requests().size(), reattached + 2);
  EXPECT_EQ(vclock::ToSeconds(usbSwitch.Requests()[reattached].time - start), 35) << "5 s after plugging in";
  EXPECT_EQ(vclock::ToSeconds(usbSwitch.Requests()[reattached + 1].time - start), 37);
}

// Each failure of the attachment: its lines, nothing held, the device interface given back.
struct AttachmentFailure {
  const char* name;
  // Called before the switch is plugged in, so the failure is in place when discovery reaches it.
  std::function<void(SimulatedUSBSwitch&)> arrange;
  // What is expected after the found line, which the probe writes in each case.
  std::string lines;
};

class AttachmentFailures : public USBAttachment, public testing::WithParamInterface<AttachmentFailure> {};

TEST_P(AttachmentFailures, LeaveNoSwitchHeld) {
  SimulatedUSBSwitch usbSwitch;
  GetParam().arrange(usbSwitch);
  ASSERT_EQ(Start(), kIOReturnSuccess);
  usbSwitch.Attach();
  EXPECT_EQ(DeliverCapturing(), FoundLine(0x0CF6, 0x6B01, 1) + GetParam().lines);
  EXPECT_EQ(Info().status, 0);
  EXPECT_EQ(Info().transport, 0);
  EXPECT_EQ(Info().device.notification, IO_OBJECT_NULL);
  EXPECT_EQ(CurrentIconNumber, -1);
  // LiveObjects leaves out kinds with a count of zero, so this is the whole inventory: discovery's
  // own iterators and its port. A device interface, a registry entry or a scratch record left
  // behind would show up as an extra kind.
  EXPECT_EQ(LiveObjects(), (Counts{{"IOIterator", 258}, {"IONotificationPort", 1}}));
  EXPECT_FALSE(hotKeysRegistered) << "nothing attached, nothing registered";
}

namespace {

// Ties the fault to the USB device's entry, so that a call of the same name for the switch's HID
// entry is not the one that fails.
void FailOnTheUSBDevice(SimulatedUSBSwitch& usbSwitch, const char* call, int32_t status) {
  faults::Inject(call, status, 1, &usbSwitch.USBDeviceEntry());
}

// Has to stand before the table: both are initialised at run time, in the order of their
// definitions, and the table's entries copy this text.
const std::string kDeviceInterfaceFailed = "USBDeviceAdded: Call to USBDeviceInterface failed. Code result = ";

// A call can also report success and yield nothing. The inner line then shows ret = 00000000,
// while the outer one gives E00002BC, the general I/O Kit error, because passing on 0 would look
// like success to the caller.
const AttachmentFailure kAttachmentFailures[] = {
    {"PlugIn",
     [](SimulatedUSBSwitch& s) { FailOnTheUSBDevice(s, "IOCreatePlugInInterfaceForService", kIOReturnNoMemory); },
     "USBGetDeviceInterface: unable to create plugin. ret = e00002bd, iodev = (nil)\n" + kDeviceInterfaceFailed +
         "E00002BD\n"},
    {"PlugInYieldsNothing",
     [](SimulatedUSBSwitch& s) { FailOnTheUSBDevice(s, "IOCreatePlugInInterfaceForService", 0); },
     "USBGetDeviceInterface: unable to create plugin. ret = 00000000, iodev = (nil)\n" + kDeviceInterfaceFailed +
         "E00002BC\n"},
    {"Interface", [](SimulatedUSBSwitch& s) { FailOnTheUSBDevice(s, "QueryInterface", E_NOINTERFACE); },
     "USBGetDeviceInterface: unable to create a device interface. ret = 80000004, dev = (nil)\n" +
         kDeviceInterfaceFailed + "80000004\n"},
    {"InterfaceYieldsNothing", [](SimulatedUSBSwitch& s) { FailOnTheUSBDevice(s, "QueryInterface", 0); },
     "USBGetDeviceInterface: unable to create a device interface. ret = 00000000, dev = (nil)\n" +
         kDeviceInterfaceFailed + "E00002BC\n"},
    {"DeviceInfo", [](SimulatedUSBSwitch& s) { s.RefuseOpen(kIOReturnExclusiveAccess); },
     "USBGetDeviceInfo: unable to open device. ret = e00002c5\n"
     "USBDeviceAdded: Call to USBGetDeviceInfo failed. Code result = E00002C5\n"},
};

}  // namespace

// Each case is named after its `name`, which therefore has to be unique and made of characters
// gtest accepts.
INSTANTIATE_TEST_SUITE_P(Steps, AttachmentFailures, testing::ValuesIn(kAttachmentFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(USBAttachment, FailedCandidateIsFollowedByTheNextOfTheBatch) {
  SimulatedUSBSwitch refusing(OnPort<SimulatedUSBSwitch>(1)), good(OnPort<SimulatedUSBSwitch>(2));
  refusing.RefuseOpen(kIOReturnExclusiveAccess);
  // The refusing switch goes in first, so it is the first candidate the look-up meets.
  refusing.Attach();
  good.Attach();
  StderrCapture capture;
  ASSERT_EQ(Start(), kIOReturnSuccess);
  // One found line for two switches: both USB devices share the IDs, so a single look-up goes
  // through them, fails on the first and takes the second. With a switch then held, the other HID
  // entry is passed over.
  EXPECT_EQ(capture.Stop(), FoundLine(0x0CF6, 0x6B01, 1) +
                                "USBGetDeviceInfo: unable to open device. ret = e00002c5\n"
                                "USBDeviceAdded: Call to USBGetDeviceInfo failed. Code result = E00002C5\n" +
                                USBFoundLine(0x0CF6, 0x6B01) + BufferLine(USBBlock(good)));
  EXPECT_EQ(Info().currentPort, 2);
  // The refused candidate's interface has been given back; the one left belongs to the good
  // switch.
  EXPECT_EQ(live::Count("IOUSBDeviceInterface"), 1u);
}

TEST_F(USBAttachment, WithoutAScratchRecordEveryDeviceIsReleasedUnlooked) {
  StartWithoutRows();
  SimulatedUSBSwitch usbSwitch;
  usbSwitch.Attach();
  // The look-up needs memory for a scratch record before it can examine a device, and this makes
  // that allocation fail.
  faults::Inject("NewPtr", memFullErr);
  _DEVICE_ID id = {0x0CF6, 0x6B01};
  StderrCapture capture;
  // Called directly with the IDs, without a HID pass, so no found line is expected.
  USBGetMatchingDevice(&KVMSwitch, &id);
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(Info().status, 0);
  EXPECT_TRUE(usbSwitch.Requests().empty());
  // The look-up's iterator and the device reference are released even so. Discovery's 258
  // iterators are missing here because no rows were registered.
  EXPECT_EQ(LiveObjects(), (Counts{{"IONotificationPort", 1}}));
}
