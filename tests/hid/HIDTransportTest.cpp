/*
 * Runs the HID transfer functions against a simulated switch and checks the return code, the bytes
 * moved, the ticks spent, the text on stderr and the open and close calls. The fixture builds a
 * device record over the switch and fills its status buffer with a marker, so a test can tell
 * written bytes from unwritten ones. A test sets up failures first, then makes the call and
 * compares. The expected figures share one pattern: an operation opens the device, waits before
 * each try, gives up after five failed tries, and closes again if the open succeeded.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "StderrCapture.h"
#include "SwitchRecords.h"
#include "carbon/Delay.h"
#include "hid/HIDTransport.h"
#include "system/Faults.h"

using platform::devices::SimulatedHIDSwitch;
namespace faults = platform::faults;

namespace {

std::string Decimal(IOReturn status) { return std::to_string(static_cast<int32_t>(status)); }

class HIDTransport : public testing::Test {
 protected:
  static SimulatedHIDSwitch::Options FourPortsOnPort2() {
    // Only the port is set; the other options keep their defaults.
    SimulatedHIDSwitch::Options options;
    options.port = 2;
    return options;
  }

  // 0xAA differs from zero and from the report IDs, so a byte that was cleared looks different
  // from one that was not written.
  void SetUp() override { std::memset(device.statusBuffer, 0xAA, sizeof device.statusBuffer); }
  // The record was made from hidSwitch, so it is released while that member still exists.
  void TearDown() override { ReleaseRecord(device); }

  std::array<UInt8, 12> Block() const {
    std::array<UInt8, 12> block;
    std::memcpy(block.data(), device.statusBuffer, block.size());
    return block;
  }

  // The report IDs read, in order.
  std::vector<UInt32> ReportsRead() const {
    // A failed try is listed too: five refused reads of report 5 give {5, 5, 5, 5, 5}.
    std::vector<UInt32> ids;
    for (const auto& read : hidSwitch.Reads()) ids.push_back(read.target);
    return ids;
  }

  // The ticks after `start` at which the transfers reached the switch: each try waits first.
  static std::vector<platform::clock::Time> Arrivals(const std::vector<platform::devices::Transfer>& transfers,
                                                     UInt32 start) {
    std::vector<platform::clock::Time> ticks;
    for (const auto& transfer : transfers) ticks.push_back(transfer.Tick() - start);
    return ticks;
  }

  // Must stay declared before device, whose initialiser uses it: members are built in order of
  // declaration.
  SimulatedHIDSwitch hidSwitch{FourPortsOnPort2()};
  DEVICE_DATA device = HIDRecord(hidSwitch);
  std::array<UInt8, 12> untouched = [] {
    std::array<UInt8, 12> block;
    block.fill(0xAA);
    return block;
  }();
};

}  // namespace

TEST_F(HIDTransport, StatusReadTakesReport5ThenReport4AfterFiveTicksEach) {
  StderrCapture capture;
  UInt32 start = TickCount();
  EXPECT_EQ(HIDGetDeviceInfo(&device), kIOReturnSuccess);
  EXPECT_EQ(TickCount() - start, 10u);
  EXPECT_EQ(capture.Stop(), "");
  // Report 5 supplies b[0] to b[3] and report 4 the rest, so each part starts with the ID of its
  // report, at b[0] and b[4].
  EXPECT_EQ(Block(), hidSwitch.Status());
  EXPECT_EQ(device.statusBuffer[0], 5);
  EXPECT_EQ(device.statusBuffer[4], 4);
  EXPECT_EQ(ReportsRead(), (std::vector<UInt32>{5, 4}));
  EXPECT_EQ(Arrivals(hidSwitch.Reads(), start), (std::vector<platform::clock::Time>{5, 10}));
  EXPECT_EQ(faults::Calls("open"), 1);
  EXPECT_EQ(faults::Calls("close"), 1);
}

TEST_F(HIDTransport, Report5FailingFiveTimesLeavesTheBlockAndNeverAsksReport4) {
  // Five failures use up the tries of one read: 5 x 5 = 25 ticks. The error ends the operation
  // before report 4, and one line covers all five tries.
  hidSwitch.FailReads(5, 5, kIOReturnNotResponding);
  StderrCapture capture;
  UInt32 start = TickCount();
  EXPECT_EQ(HIDGetDeviceInfo(&device), kIOReturnNotResponding);
  EXPECT_EQ(TickCount() - start, 25u);
  EXPECT_EQ(capture.Stop(), "HIDGetReport - Could not getReport. Error: " + Decimal(kIOReturnNotResponding) + ".\n");
  EXPECT_EQ(Block(), untouched);
  EXPECT_EQ(ReportsRead(), (std::vector<UInt32>{5, 5, 5, 5, 5}));
  EXPECT_EQ(Arrivals(hidSwitch.Reads(), start), (std::vector<platform::clock::Time>{5, 10, 15, 20, 25}));
  EXPECT_EQ(faults::Calls("close"), 1) << "closed after a failed read too";
}

TEST_F(HIDTransport, Report4FailingLeavesEveryByteOfTheBlock) {
  // Report 5 arrives first, yet its four bytes must not reach the buffer alone: the block is
  // replaced as a whole or not at all, so a failure does not mix new and old state.
  hidSwitch.FailReads(4, 5, kIOReturnTimeout);
  StderrCapture capture;
  EXPECT_EQ(HIDGetDeviceInfo(&device), kIOReturnTimeout);
  EXPECT_EQ(capture.Stop(), "HIDGetReport - Could not getReport. Error: " + Decimal(kIOReturnTimeout) + ".\n");
  EXPECT_EQ(Block(), untouched) << "report 5 was read, but b[0]..b[3] stay as they were";
  EXPECT_EQ(ReportsRead(), (std::vector<UInt32>{5, 4, 4, 4, 4, 4}));
  EXPECT_EQ(faults::Calls("close"), 1);
}

TEST_F(HIDTransport, ReadRecoveringWithinFiveTriesWritesNothing) {
  // Four failures leave the fifth try to succeed: 25 ticks for report 5 plus 5 for report 4 make
  // 30.
  hidSwitch.FailReads(5, 4, kIOReturnTimeout);
  StderrCapture capture;
  UInt32 start = TickCount();
  EXPECT_EQ(HIDGetDeviceInfo(&device), kIOReturnSuccess);
  EXPECT_EQ(TickCount() - start, 30u);
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(Block(), hidSwitch.Status());
}

TEST_F(HIDTransport, ShortReplyLeavesZerosNotStaleBytes) {
  // Report 4 starts at b[4], so a reply of 3 bytes fills b[4] to b[6]. The bytes from b[7] on must
  // be zero, not the 0xAA from SetUp, and the read still counts as a success.
  hidSwitch.ShortenReads(4, 3);
  EXPECT_EQ(HIDGetDeviceInfo(&device), kIOReturnSuccess);
  std::array<UInt8, 12> expected = hidSwitch.Status();
  for (size_t i = 7; i < expected.size(); ++i) expected[i] = 0;
  EXPECT_EQ(Block(), expected);
}

TEST_F(HIDTransport, RefusedOpenEndsTheOperationSilentlyWithoutClose) {
  // The refusal meets both calls below. Nothing was opened, so nothing is closed, and the code
  // from open is returned as it is.
  hidSwitch.RefuseOpen(kIOReturnExclusiveAccess);
  StderrCapture capture;
  EXPECT_EQ(HIDGetDeviceInfo(&device), kIOReturnExclusiveAccess);
  EXPECT_EQ(HIDSetPortNumber(&device, 1), kIOReturnExclusiveAccess);
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(Block(), untouched);
  EXPECT_TRUE(hidSwitch.Reads().empty());
  EXPECT_TRUE(hidSwitch.Received().empty());
  EXPECT_EQ(faults::Calls("close"), 0);
}

TEST_F(HIDTransport, MissingRecordOrInterfaceDoesNotTouchThePlatform) {
  DEVICE_DATA empty{};
  // A complete port command, so the record is the only reason left for the error.
  unsigned char report[8] = {4, 0x81, 1};
  StderrCapture capture;
  EXPECT_EQ(HIDGetDeviceInfo(nullptr), kIOReturnError);
  EXPECT_EQ(HIDGetDeviceInfo(&empty), kIOReturnError);
  EXPECT_EQ(HIDSetDeviceInfo(nullptr, report, 8), kIOReturnError);
  EXPECT_EQ(HIDSetDeviceInfo(&empty, report, 8), kIOReturnError);
  EXPECT_EQ(HIDSetBuzzer(&empty, true), kIOReturnError);
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(faults::Calls("open"), 0);
}

TEST_F(HIDTransport, CommandCostsTenTicksAndOneReport) {
  // One try of a command costs ten ticks, against five for a read.
  UInt32 start = TickCount();
  EXPECT_EQ(HIDSetPortNumber(&device, 3), kIOReturnSuccess);
  EXPECT_EQ(TickCount() - start, 10u);
  // Ends the test if nothing arrived, since the checks below index the first entry.
  ASSERT_EQ(hidSwitch.Received().size(), 1u);
  EXPECT_EQ(Arrivals(hidSwitch.Received(), start), std::vector<platform::clock::Time>{10}) << "after the wait";
  EXPECT_EQ(hidSwitch.Received()[0].target, 4u);
  EXPECT_EQ(hidSwitch.Received()[0].bytes, (std::vector<UInt8>{4, 0x81, 3, 0, 0, 0, 0, 0}));
  EXPECT_EQ(hidSwitch.SelectedPort(), 3);
  EXPECT_EQ(faults::Calls("close"), 1);
}

TEST_F(HIDTransport, CommandFailingFiveTimesRunsItsMessageIntoTheNextLine) {
  // Ten failures cover two commands of five tries each, so the first takes 5 x 10 = 50 ticks. The
  // message ends without a newline, hence the two back to back.
  hidSwitch.FailWrites(10, kIOReturnTimeout);
  StderrCapture capture;
  UInt32 start = TickCount();
  EXPECT_EQ(HIDSetPortNumber(&device, 1), kIOReturnTimeout);
  EXPECT_EQ(TickCount() - start, 50u);
  EXPECT_EQ(HIDSetBuzzer(&device, false), kIOReturnTimeout);
  std::string message = "HIDSetReport - Could not setReport; error: " + Decimal(kIOReturnTimeout);
  EXPECT_EQ(capture.Stop(), message + message);
  EXPECT_TRUE(hidSwitch.Received().empty());
  EXPECT_EQ(faults::Calls("close"), 2);
}

TEST_F(HIDTransport, CommandRecoveringOnTheThirdTry) {
  // The tries at ticks 10 and 20 fail and the one at 30 gets through. Received() lists only that
  // one, unlike Reads(), which lists failed tries too.
  hidSwitch.FailWrites(2, kIOReturnTimeout);
  StderrCapture capture;
  UInt32 start = TickCount();
  EXPECT_EQ(HIDSetAutoScan(&device, true), kIOReturnSuccess);
  EXPECT_EQ(TickCount() - start, 30u);
  EXPECT_EQ(capture.Stop(), "");
  ASSERT_EQ(hidSwitch.Received().size(), 1u);
  EXPECT_EQ(Arrivals(hidSwitch.Received(), start), std::vector<platform::clock::Time>{30}) << "a wait before each try";
  EXPECT_EQ(hidSwitch.Received()[0].bytes, (std::vector<UInt8>{4, 0x88, 0, 0, 0, 0, 0, 0}));
}

// The program opens the switch without seizing it, so another client holding it open (the
// system's own HID driver, another application) stops neither status reads nor commands.
TEST_F(HIDTransport, ASwitchHeldOpenByAnotherClientIsStillReadAndCommanded) {
  // A second record over the same switch plays the other client.
  DEVICE_DATA other = HIDRecord(hidSwitch);
  ASSERT_EQ((*other.hidDevice)->open(other.hidDevice, kIOHIDOptionsTypeNone), kIOReturnSuccess);
  EXPECT_EQ(HIDGetDeviceInfo(&device), kIOReturnSuccess);
  EXPECT_EQ(HIDSetPortNumber(&device, 3), kIOReturnSuccess);
  EXPECT_EQ(hidSwitch.Received().size(), 1u);
  (*other.hidDevice)->close(other.hidDevice);
  // TearDown releases only the fixture's own record, so this one is released here.
  ReleaseRecord(other);
}
