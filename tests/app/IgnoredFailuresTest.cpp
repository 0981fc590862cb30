// Platform calls whose failure the program does not look at: closing what it opened,
// destroying a plug-in, removing a timer or a hot key, deleting the lock. Each failing
// leaves the program doing what it did, and the next command still reaches the switch.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RunningApplication.h"
#include "StderrCapture.h"
#include "app/Polling.h"
#include "kvm/KVMCommands.h"
#include "system/Faults.h"

namespace faults = platform::faults;

namespace {

struct IgnoredCase {
  const char* call;
  int transport;
};

void PrintTo(const IgnoredCase& c, std::ostream* out) { *out << c.call; }

class IgnoredFailure : public testing::TestWithParam<IgnoredCase> {
 protected:
  RunningApplication running;
};

}  // namespace

TEST_P(IgnoredFailure, LeavesTheCommandsReachingTheSwitch) {
  const IgnoredCase& c = GetParam();
  StderrCapture quiet;
  std::unique_ptr<HeldSwitch> held = c.transport == TRANSPORT_HID ? std::make_unique<HeldSwitch>(HeldSwitch::HIDOptions{})
                                                                  : std::make_unique<HeldSwitch>(HeldSwitch::USBOptions{});
  held->TakeWire();
  KVMSwitch.info.portCount = 4;
  RegisterHotKeys();
  StartPollTimer(&KVMSwitch);
  faults::Inject(c.call, kIOReturnError, faults::kEveryCall);

  EXPECT_EQ(KVMSetPortNumber(&KVMSwitch.info, 2), kIOReturnSuccess);
  RegisterHotKeys();
  StopPollTimer();
  EXPECT_EQ(theTimer, nullptr);
  EXPECT_EQ(KVMSetPortNumber(&KVMSwitch.info, 1), kIOReturnSuccess);
  const std::vector<UInt8> port3 = c.transport == TRANSPORT_HID ? Command8({4, 0x81, 2}) : Command8({1, 2});
  const std::vector<UInt8> port2 = c.transport == TRANSPORT_HID ? Command8({4, 0x81, 1}) : Command8({1, 1});
  EXPECT_EQ(held->TakeWire(), (std::vector<std::vector<UInt8>>{port3, port2}));
  EXPECT_GT(faults::Calls(c.call), 0) << "the call was made";
  faults::Clear();
  quiet.Stop();
}

INSTANTIATE_TEST_SUITE_P(Calls, IgnoredFailure,
                         testing::Values(IgnoredCase{"close", TRANSPORT_HID},
                                         IgnoredCase{"IODestroyPlugInInterface", TRANSPORT_USB},
                                         IgnoredCase{"RemoveEventLoopTimer", TRANSPORT_HID},
                                         IgnoredCase{"UnregisterEventHotKey", TRANSPORT_HID}),
                         [](const testing::TestParamInfo<IgnoredCase>& info) { return std::string(info.param.call); });

// A USB device or interface that could not be closed stays open, and is opened by one
// interface object at a time: from then on every command is refused at an open, whatever
// the program does, until the switch is plugged in again. A failed close of the device lets
// its own command through; one of the interface (inside the search) refuses that one too.
TEST(FailedUSBClose, LeavesTheSwitchRefusingEveryLaterCommand) {
  const struct {
    const char* call;
    IOReturn first, later;
    size_t written;
  } cases[] = {
      {"USBDeviceClose", kIOReturnSuccess, kIOReturnExclusiveAccess, 1},
      {"USBInterfaceClose", kIOReturnExclusiveAccess, kIOReturnError, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    RunningApplication running;
    StderrCapture quiet;
    HeldSwitch held{HeldSwitch::USBOptions{}};
    held.TakeWire();
    faults::Inject(c.call, kIOReturnError);
    EXPECT_EQ(KVMSetPortNumber(&KVMSwitch.info, 2), c.first);
    EXPECT_EQ(KVMSetPortNumber(&KVMSwitch.info, 1), c.later);
    EXPECT_EQ(KVMSetPortNumber(&KVMSwitch.info, 0), c.later);
    EXPECT_EQ(held.TakeWire().size(), c.written);
    faults::Clear();
    quiet.Stop();
  }
}
