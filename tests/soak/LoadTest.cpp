// Thousands of hot key presses and Dock menu commands queued at once, far faster than the
// switch answers, while the poll timer runs: each reaches the switch, in order, and the loop
// never waits longer than the transfers it is doing.
#include <gtest/gtest.h>

#include <vector>

#include "RunningApplication.h"
#include "StderrCapture.h"
#include "app/KVMSwitch.h"
#include "app/Polling.h"
#include "carbon/Carbon.h"
#include "corefoundation/CoreFoundation.h"
#include "hid/HIDDiscovery.h"
#include "iokit/devices/SimulatedHIDSwitch.h"
#include "system/Clock.h"

namespace vclock = platform::clock;
using platform::devices::SimulatedHIDSwitch;

namespace {

constexpr int kRequests = 4000;
constexpr UInt8 kSelectPort = 0x81;
constexpr vclock::Time kCommandWait = 10;  // ticks before a command's report
constexpr vclock::Time kPollWaits = 10;    // ticks before the two reports of a poll

// A hot key press of the port (from 0) or the Dock menu's command for it, as the queue holds it.
EventRef Request(int index) {
  const int port = index % 4;
  EventRef event = nullptr;
  if (index % 2 == 0) {
    CreateEvent(nullptr, kEventClassKeyboard, kEventHotKeyPressed, 0, kEventAttributeNone, &event);
    const EventHotKeyID id{'PCH1' + static_cast<OSType>(port), static_cast<UInt32>(port + 1)};
    SetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, sizeof id, &id);
  } else {
    CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, kEventAttributeUserEvent, &event);
    HICommandExtended command{};
    command.commandID = 'SPC1' + static_cast<UInt32>(port);
    SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
  }
  return event;
}

TEST(Load, QueuedHotKeysAndDockCommandsAllReachTheSwitchInOrder) {
  RunningApplication running;
  SimulatedHIDSwitch hidSwitch;
  StderrCapture quiet;
  ASSERT_EQ(HIDSetMatchingDevices(&KVMSwitch, DeviceList, VendorCount), kIOReturnSuccess);
  hidSwitch.Attach();
  while (platform::runloop::PerformSignalledSources()) {
  }
  ASSERT_EQ(KVMSwitch.info.status, 2);
  ASSERT_NE(theTimer, nullptr) << "the poll timer runs";
  hidSwitch.ForgetTransfers();

  for (int index = 0; index < kRequests; ++index) {
    EventRef event = Request(index);
    ASSERT_EQ(PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard), noErr);
    ReleaseEvent(event);
  }
  const vclock::Time start = vclock::Now();
  RunCurrentEventLoop(vclock::ToSeconds(2 * kRequests * (kCommandWait + kPollWaits) * vclock::kPerTick));
  quiet.Stop();

  std::vector<int> ports;
  std::vector<vclock::Time> ticks;
  for (const auto& transfer : hidSwitch.Received()) {
    if (transfer.bytes.size() < 3 || transfer.bytes[1] != kSelectPort) continue;
    ports.push_back(transfer.bytes[2]);
    ticks.push_back(transfer.Tick());
  }
  ASSERT_EQ(ports.size(), static_cast<size_t>(kRequests)) << "none is lost";
  for (int index = 0; index < kRequests; ++index) ASSERT_EQ(ports[index], index % 4) << "request " << index;

  // Between two commands the loop waits for the second one's report, and at most for one poll.
  EXPECT_EQ(ticks.front(), start / vclock::kPerTick + kCommandWait);
  int pollsBetween = 0;
  for (size_t i = 1; i < ticks.size(); ++i) {
    const vclock::Time gap = ticks[i] - ticks[i - 1];
    ASSERT_TRUE(gap == kCommandWait || gap == kCommandWait + kPollWaits) << "gap of " << gap << " ticks at " << i;
    pollsBetween += gap != kCommandWait;
  }
  EXPECT_GT(pollsBetween, kRequests * kCommandWait / 120 - 2) << "the poll timer ran every two seconds meanwhile";
  StopPollTimer();
}

}  // namespace
