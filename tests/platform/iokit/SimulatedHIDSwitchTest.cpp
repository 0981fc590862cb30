/*
 * Drives a simulated HID switch through the IOKit HID device interface and compares what comes
 * back with the object's own view. Commands go in as feature report 4, and state comes back as the
 * 4 bytes of report 5 followed by the 8 of report 4, which together make the 12-byte status.
 * Settling and scanning depend on the virtual clock, so a test must advance it before it looks for
 * their results. A switch has to be attached before a link opens to it.
 */
#include <gtest/gtest.h>

#include "IOKitTesting.h"
#include "iokit/devices/SimulatedHIDSwitch.h"
#include "system/Clock.h"
#include "system/Faults.h"

using namespace iokit_testing;
using platform::devices::SimulatedHIDSwitch;
using platform::devices::Transfer;
namespace vclock = platform::clock;

namespace {

using Bytes = std::vector<UInt8>;

Bytes Command(UInt8 code, UInt8 argument = 0) { return {4, code, argument, 0, 0, 0, 0, 0}; }

Bytes Block(const std::array<UInt8, 12>& status) { return Bytes(status.begin(), status.end()); }

SimulatedHIDSwitch::Options OnPort2() {
  SimulatedHIDSwitch::Options options;
  options.port = 1;
  return options;
}

// The status of a switch of 4 ports on port 2 with every option, as it starts.
const Bytes kOnPort2 = {0x05, 0x41, 0x3F, 0x0E, 0x04, 0x0F, 0x01, 0x00, 0x0A, 0x47, 0x0F, 0x00};

// A base class is built before the members of the fixture, so the switch is attached by the time
// link opens it. Destruction runs the other way: the link goes first, while the switch still
// exists.
struct PluggedIn {
  PluggedIn() : hid(OnPort2()) { hid.Attach(); }
  SimulatedHIDSwitch hid;
};

// A switch of 4 ports on port 2, plugged in, with its HID device interface open.
class HIDSwitch : public testing::Test, protected PluggedIn {
 protected:
  HIDLink link{0x10D5, 0x5500};
};

TEST_F(HIDSwitch, ReportsItsStateInFeatureReports5And4) {
  EXPECT_EQ(link.Get(5, 4), Bytes(kOnPort2.begin(), kOnPort2.begin() + 4));
  EXPECT_EQ(link.Get(4, 8), Bytes(kOnPort2.begin() + 4, kOnPort2.end()));
  EXPECT_EQ(Block(hid.Status()), kOnPort2);
}

// The status block after each command, once the switch has settled.
TEST(HIDSwitchCommands, EachCommandChangesItsPartOfTheStatus) {
  struct Case {
    std::vector<Bytes> commands;
    std::map<size_t, UInt8> changes;
  };
  // Bytes that aren't listed must keep their starting value, and an empty map means the commands
  // cancel out or are ignored. Selecting port 3 turns byte 1 from 0x41 to 0x43 and, once settled,
  // byte 6 from 0x01 to 0x03; port 4 is past the last of four, counted from 0, so it changes
  // nothing. In byte 5 commands flip single bits: 0x85 takes 0x0F to 0x0D and 0x84 brings it back.
  for (const Case& test : std::vector<Case>{
           {{Command(0x81, 3)}, {{1, 0x43}, {6, 0x03}}},
           {{Command(0x81, 4)}, {}},
           {{Command(0x85)}, {{5, 0x0D}}},
           {{Command(0x85), Command(0x84)}, {}},
           {{Command(0x86, 0)}, {{5, 0x0E}}},
           {{Command(0x86, 0), Command(0x86, 1)}, {}},
           {{Command(0x87, 0x64)}, {{8, 0x64}}},
           {{Command(0x88)}, {{5, 0x1F}}},
           {{Command(0x88), Command(0x89)}, {}},
           {{Command(0x8A, 3)}, {{7, 0x03}}},
           {{Command(0x8B, 2)}, {{7, 0x20}}},
           {{Command(0x8B, 4)}, {}},
           {{Command(0x8C, 2)}, {{6, 0x21}}},
           {{Command(0x8E)}, {{5, 0x0B}}},
           {{Command(0x8E), Command(0x8D)}, {}},
           {{Command(0x90)}, {{5, 0x07}}},
           {{Command(0x90), Command(0x8F)}, {}},
           {{Command(0x91, 0x2B)}, {{9, 0x2B}}},
           {{Command(0x82, 1), Command(0x83, 1), Command(0x92, 1)}, {}},
       }) {
    SimulatedHIDSwitch hid(OnPort2());
    hid.Attach();
    HIDLink link(0x10D5, 0x5500);
    for (const Bytes& command : test.commands) ASSERT_EQ(link.Set(command), kIOReturnSuccess);
    // One second is enough for a selection to settle but far short of the 10-second scan period,
    // so the case that turns scanning on sees no step.
    vclock::Advance(vclock::kPerSecond);
    Bytes expected = kOnPort2;
    for (auto [byte, value] : test.changes) expected[byte] = value;
    EXPECT_EQ(link.Status(), expected) << "command " << std::hex << int{test.commands.back()[1]};
  }
}

TEST_F(HIDSwitch, ThePortSettlesAfterTheSettlingTime) {
  link.Set(Command(0x81, 3));
  EXPECT_EQ(hid.SelectedPort(), 3);
  EXPECT_EQ(hid.SettledPort(), 1);
  EXPECT_EQ(link.Status()[6] & 0x0F, 1) << "selected, not settled";
  vclock::Advance(vclock::kPerSecond - 1);
  EXPECT_EQ(hid.SettledPort(), 1);
  vclock::Advance(1);
  EXPECT_EQ(hid.SettledPort(), 3);
  EXPECT_EQ(link.Status()[6] & 0x0F, 3);

  link.Set(Command(0x81, 0));
  link.Set(Command(0x81, 2));
  vclock::Advance(vclock::kPerSecond);
  EXPECT_EQ(hid.SettledPort(), 2) << "a selection replaced at once never settles";
}

TEST(HIDSwitchOptions, CommandsForWhatTheSwitchLacksChangeNothing) {
  SimulatedHIDSwitch::Options options;
  options.ports = 3;
  // Bit n stands for port n, so 0b101 leaves port 1 out. With three ports, port 3 doesn't exist
  // either, and both selections below are ignored.
  options.availablePorts = 0b101;
  options.options = SimulatedHIDSwitch::kBuzzer | SimulatedHIDSwitch::kAudio;
  options.fixable = 0;
  SimulatedHIDSwitch hid(options);
  hid.Attach();
  HIDLink link(0x10D5, 0x5500);
  const Bytes initial = link.Status();
  EXPECT_EQ(initial, (Bytes{0x05, 0x30, 0x03, 0x00, 0x04, 0x0F, 0x00, 0x00, 0x0A, 0x47, 0x05, 0x00}));
  // Ignored commands still return success, so a caller learns that one had no effect by reading
  // the status back.
  for (const Bytes& ignored : {Command(0x81, 1), Command(0x81, 3), Command(0x85), Command(0x8C, 2), Command(0x87, 0x64),
                               Command(0x8A, 2), Command(0x8E), Command(0x90), Command(0x91, 0x2B)})
    EXPECT_EQ(link.Set(ignored), kIOReturnSuccess);
  vclock::Advance(vclock::kPerSecond);
  EXPECT_EQ(link.Status(), initial);

  link.Set(Command(0x81, 2));
  link.Set(Command(0x86, 0));
  vclock::Advance(vclock::kPerSecond);
  EXPECT_EQ(link.Status()[1], 0x32);
  EXPECT_EQ(link.Status()[5], 0x0E);
}

TEST(HIDSwitchScan, StepsThroughTheAvailablePortsEveryPeriod) {
  SimulatedHIDSwitch::Options options;
  // The scan visits ports 0, 1 and 3 in a ring, one step each 10 s: after 40 s it has made 4
  // steps, and 4 mod 3 is 1, so port 1. At 30020 s it has made 3002 steps, and 3002 mod 3 is 2, so
  // port 3.
  options.availablePorts = 0b1011;
  options.scanSeconds = 10;
  SimulatedHIDSwitch hid(options);
  hid.Attach();
  HIDLink link(0x10D5, 0x5500);
  link.Set(Command(0x88));
  const vclock::Time start = vclock::Now();
  auto at = [&](double seconds) {
    vclock::WaitUntil(start + vclock::FromSeconds(seconds));
    return hid.SelectedPort();
  };
  EXPECT_EQ(at(9.99), 0);
  EXPECT_EQ(at(10), 1);
  EXPECT_EQ(hid.SettledPort(), 0);
  EXPECT_EQ(at(11), 1);
  EXPECT_EQ(hid.SettledPort(), 1);
  EXPECT_EQ(at(20), 3) << "port 3 is not available";
  EXPECT_EQ(at(30), 0);
  EXPECT_EQ(at(40), 1);
  EXPECT_EQ(link.Status()[1], 0x41);
  EXPECT_EQ(at(10 * 3000 + 20), 3) << "steps are worked out, not counted one by one";

  link.Set(Command(0x87, 5));
  const vclock::Time changed = vclock::Now();
  vclock::WaitUntil(changed + vclock::FromSeconds(4.9));
  EXPECT_EQ(hid.SelectedPort(), 3) << "a new period starts over";
  vclock::WaitUntil(changed + vclock::FromSeconds(5));
  EXPECT_EQ(hid.SelectedPort(), 0);

  link.Set(Command(0x81, 1));
  vclock::Advance(vclock::FromSeconds(4.9));
  EXPECT_EQ(hid.SelectedPort(), 1) << "a selection starts over too";
  vclock::Advance(vclock::FromSeconds(0.1));
  EXPECT_EQ(hid.SelectedPort(), 3);

  link.Set(Command(0x89));
  vclock::Advance(vclock::FromSeconds(60));
  EXPECT_EQ(hid.SelectedPort(), 3);
  EXPECT_EQ(link.Status()[5] & 0x10, 0);
}

// Neither switch is attached, so both are asked directly rather than through a link. Three periods
// of 5 s take the first from port 0 to port 3; a period of 0 leaves the second in place while its
// scan bit stays set.
TEST(HIDSwitchScan, RunsFromThePlugInWhenOnAndNeverStepsWithAPeriodOfZero) {
  SimulatedHIDSwitch::Options options;
  options.autoScan = true;
  options.scanSeconds = 5;
  SimulatedHIDSwitch scanning(options);
  options.scanSeconds = 0;
  SimulatedHIDSwitch still(options);
  vclock::Advance(vclock::FromSeconds(15));
  EXPECT_EQ(scanning.SelectedPort(), 3);
  EXPECT_EQ(still.SelectedPort(), 0);
  EXPECT_EQ(still.Status()[5] & 0x10, 0x10);
}

TEST_F(HIDSwitch, RecordsEveryReportWithItsTimeOfArrival) {
  vclock::Advance(10 * vclock::kPerTick);
  link.Set(Command(0x81, 2));
  vclock::Advance(5 * vclock::kPerTick);
  Bytes status = link.Get(5, 4);
  link.Set({4, 0x86});
  // The stamps are sums of the advances so far, 10 and then 15 ticks. Writes and reads are kept in
  // separate lists, and the 2-byte write is recorded as it came.
  EXPECT_EQ(hid.Received(), (std::vector<Transfer>{{4, Command(0x81, 2), 10 * vclock::kPerTick},
                                                   {4, {4, 0x86}, 15 * vclock::kPerTick}}));
  ASSERT_EQ(hid.Reads().size(), 1u);
  EXPECT_EQ(hid.Reads()[0].bytes, status);
  EXPECT_EQ(hid.Reads()[0].Tick(), 15);
}

TEST_F(HIDSwitch, AnswersOnlyWellFormedFeatureReports) {
  IOReturn status = 0;
  link.Get(3, 8, &status);
  EXPECT_EQ(status, kIOReturnUnsupported);
  UInt8 report[8] = {4, 0x81, 3};
  UInt32 length = sizeof report;
  EXPECT_EQ(
      (*link.device)->getReport(link.device, kIOHIDReportTypeInput, 4, report, &length, 0, nullptr, nullptr, nullptr),
      kIOReturnUnsupported);
  EXPECT_EQ(
      (*link.device)
          ->setReport(link.device, kIOHIDReportTypeOutput, 4, report, sizeof report, 0, nullptr, nullptr, nullptr),
      kIOReturnUnsupported);
  EXPECT_EQ(link.Set({5, 0x81, 3, 0}), kIOReturnUnsupported);
  EXPECT_EQ(link.Set({4, 0x81, 3, 0, 0, 0, 0}), kIOReturnBadArgument);
  EXPECT_EQ(
      (*link.device)->setReport(link.device, kIOHIDReportTypeFeature, 4, report + 1, 7, 0, nullptr, nullptr, nullptr),
      kIOReturnBadArgument);
  // The refused writes count: one as an output report, one with ID 5 and two of 7 bytes. The
  // refused reads aren't in this list.
  EXPECT_EQ(hid.Received().size(), 4u) << "every report that reached it";
  vclock::Advance(vclock::kPerSecond);
  EXPECT_EQ(link.Status(), kOnPort2);
}

TEST_F(HIDSwitch, FailsTheReadsOfOneReportAsManyTimesAsAsked) {
  // The failure is tied to report 4, so the read of report 5 succeeds and uses up none of the
  // five. That makes 1 + 5 + 1 reads recorded.
  hid.FailReads(4, 5, kIOReturnNotResponding);
  IOReturn status = 0;
  EXPECT_EQ(link.Get(5, 4, &status).size(), 4u);
  for (int i = 0; i < 5; ++i) {
    link.Get(4, 8, &status);
    EXPECT_EQ(status, kIOReturnNotResponding);
  }
  EXPECT_EQ(link.Get(4, 8, &status).size(), 8u);
  EXPECT_EQ(status, kIOReturnSuccess);
  ASSERT_EQ(hid.Reads().size(), 7u);
  EXPECT_TRUE(hid.Reads()[1].bytes.empty()) << "a failed read reached the switch and answered nothing";
}

TEST_F(HIDSwitch, AShortenedReportLeavesTheRestOfTheBufferAlone) {
  hid.ShortenReads(4, 3);
  UInt8 report[8];
  // The fill makes untouched bytes show: three bytes are written and five stay 0xEE. The call
  // still succeeds, so it is length that tells of the short answer.
  std::fill(std::begin(report), std::end(report), 0xEE);
  UInt32 length = sizeof report;
  ASSERT_EQ(
      (*link.device)->getReport(link.device, kIOHIDReportTypeFeature, 4, report, &length, 0, nullptr, nullptr, nullptr),
      kIOReturnSuccess);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(Bytes(report, report + 8), (Bytes{0x04, 0x0F, 0x01, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST_F(HIDSwitch, RefusesToOpenAndFailsWritesWhenTold) {
  // Refusal has no count and holds for repeated opens, whereas FailWrites below runs out after
  // two. The fixture's link was opened before the refusal and still carries writes.
  hid.RefuseOpen(kIOReturnExclusiveAccess);
  io_service_t service = First(kIOHIDDeviceKey);
  auto** other = Open<IOHIDDeviceInterface122>(service, kIOHIDDeviceUserClientTypeID, kIOHIDDeviceInterfaceID122);
  EXPECT_EQ((*other)->open(other, 0), kIOReturnExclusiveAccess);
  EXPECT_EQ((*other)->open(other, 0), kIOReturnExclusiveAccess);
  (*other)->Release(other);
  IOObjectRelease(service);

  hid.FailWrites(2, kIOReturnNotResponding);
  EXPECT_EQ(link.Set(Command(0x86, 0)), kIOReturnNotResponding);
  EXPECT_EQ(link.Set(Command(0x86, 0)), kIOReturnNotResponding);
  EXPECT_EQ(link.Set(Command(0x86, 0)), kIOReturnSuccess);
  EXPECT_EQ(hid.Received().size(), 1u) << "failed writes never reached it";
}

TEST(HIDSwitchEntries, CarryTheIDsAndTheFeatureReportSize) {
  SimulatedHIDSwitch::Options options;
  options.vendorID = 0x0CF6;
  options.productID = 0x6B01;
  SimulatedHIDSwitch hid(options);
  hid.Attach();
  io_service_t service = First(kIOHIDDeviceKey);
  EXPECT_EQ(IntegerProperty(service, kIOHIDVendorIDKey), 0x0CF6);
  EXPECT_EQ(IntegerProperty(service, kIOHIDProductIDKey), 0x6B01);
  EXPECT_EQ(IntegerProperty(service, kIOHIDMaxFeatureReportSizeKey), 8);
  EXPECT_EQ(IORegistryEntryCreateCFProperty(service, CFSTR(kIOHIDSerialNumberKey), nullptr, 0), nullptr);
  // The IDs are carried by two registry entries, the HID device and the USB device, and both must
  // match the options.
  io_service_t device = First(kIOUSBDeviceClassName);
  EXPECT_EQ(IntegerProperty(device, kUSBVendorID), 0x0CF6);
  EXPECT_EQ(IntegerProperty(device, kUSBProductID), 0x6B01);
  IOObjectRelease(service);
  IOObjectRelease(device);
}

}  // namespace
