/*
 * Runs the poll timer on a virtual clock against simulated HID and USB switches, and checks when
 * it ticks and what each tick leaves in KVMSwitch, CurrentIconNumber and the Dock tile. The HID
 * tests fill the global KVMSwitch by hand and start the timer themselves, then step the event loop
 * to chosen moments and read the tick times back from the switch's log of reads. The USB tests
 * change the port in several ways and expect the same result at the following tick. Moments are
 * chosen between ticks, so that a tick has either clearly happened or not.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AttachedUSBSwitch.h"
#include "IconFiles.h"
#include "RunningApplication.h"
#include "SwitchRecords.h"
#include "StderrCapture.h"
#include "app/DockIcon.h"
#include "app/KVMSwitch.h"
#include "app/Polling.h"
#include "carbon/UserSide.h"
#include "control/Control.h"
#include "SelectPortNow.h"
#include "corefoundation/CFBundle.h"
#include "hid/HIDDiscovery.h"
#include "kvm/KVMCommands.h"
#include "system/Clock.h"
#include "system/Faults.h"

namespace vclock = platform::clock;
namespace control = platform::control;
using platform::devices::SimulatedHIDSwitch;
using platform::devices::SimulatedUSBSwitch;

namespace {

constexpr UInt32 kStatusReport = 5;
constexpr vclock::Time kReadWait = 5 * vclock::kPerTick;  // before each report is read

// The port counts from 0, so Settling(2, 3.0) is a switch on its third port that needs three
// seconds to settle after a change.
SimulatedHIDSwitch::Options Settling(int port, double seconds) {
  SimulatedHIDSwitch::Options options;
  options.port = port;
  options.settlingTime = vclock::FromSeconds(seconds);
  return options;
}

// A HID switch held open in KVMSwitch, as discovery leaves it, and the bundle's icons.
class Polling : public testing::Test {
 protected:
  explicit Polling(SimulatedHIDSwitch::Options options = {}) : hidSwitch(options) {}

  void SetUp() override {
    platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
    ASSERT_EQ(MPCreateCriticalRegion(&KVMSwitch.lock), noErr);
    KVMSwitch.info.device = HIDRecord(hidSwitch);
    KVMSwitch.info.transport = TRANSPORT_HID;
    KVMSwitch.info.status = 2;
    // Taken last, so that whatever time the setup used does not shift the moments the tests count
    // from.
    start = vclock::Now();
  }

  void TearDown() override {
    // Stopped before the record is released and the lock deleted, so that no tick can run on a
    // KVMSwitch already taken apart. Tests that stopped the timer themselves, or never started it,
    // are not harmed by the second stop.
    StopPollTimer();
    ReleaseRecord(KVMSwitch.info.device);
    MPDeleteCriticalRegion(KVMSwitch.lock);
  }

  // Runs the event loop until the moment, in seconds after the start.
  void RunUntil(double seconds) {
    // The target is absolute: time that passed on the clock between two calls is subtracted and
    // does not add up. After RunUntil(6), RunUntil(11.5) runs for at most 5.5 seconds.
    RunCurrentEventLoop(vclock::ToSeconds(start + vclock::FromSeconds(seconds) - vclock::Now()));
  }

  // When each tick began, in seconds after the start: a tick reads report 5 first.
  std::vector<double> Ticks() const {
    // A read is logged after its wait, so the wait is taken off again: a read logged at 5 s plus
    // kReadWait counts as a tick at exactly 5, which lets the tests compare whole numbers.
    std::vector<double> ticks;
    for (const auto& read : hidSwitch.Reads())
      if (read.target == kStatusReport) ticks.push_back(vclock::ToSeconds(read.time - kReadWait - start));
    return ticks;
  }

  SimulatedHIDSwitch hidSwitch;
  vclock::Time start = 0;
};

TEST_F(Polling, FirstTickAfterFiveSecondsThenEveryTwo) {
  StartPollTimer(&KVMSwitch);
  ASSERT_NE(theTimer, nullptr);
  RunUntil(4.99);
  EXPECT_TRUE(Ticks().empty());
  RunUntil(11.5);
  EXPECT_EQ(Ticks(), (std::vector<double>{5, 7, 9, 11}));
}

TEST_F(Polling, StartingAgainKeepsTheRunningTimer) {
  StartPollTimer(&KVMSwitch);
  RunUntil(6);
  EventLoopTimerRef running = theTimer;
  StartPollTimer(&KVMSwitch);
  EXPECT_EQ(theTimer, running);
  RunUntil(11.5);
  // A timer replaced at 6 would have given 5 and 11, and a second one beside the first would have
  // added another tick at 11.
  EXPECT_EQ(Ticks(), (std::vector<double>{5, 7, 9, 11})) << "one timer, on its first beat";
}

TEST_F(Polling, StopRemovesTheTimerAndLeavesTheIcon) {
  StartPollTimer(&KVMSwitch);
  RunUntil(6);
  ASSERT_EQ(CurrentIconNumber, 0);
  StopPollTimer();
  EXPECT_EQ(theTimer, nullptr);
  RunUntil(20);
  EXPECT_EQ(Ticks(), (std::vector<double>{5}));
  EXPECT_EQ(CurrentIconNumber, 0);
  StopPollTimer();  // none runs: nothing to do
  EXPECT_EQ(theTimer, nullptr);

  StartPollTimer(&KVMSwitch);
  EXPECT_NE(theTimer, nullptr);
  RunUntil(25.5);
  // A new start waits the full five seconds again: started at 20, it ticks at 25, not on the old
  // beat of odd seconds.
  EXPECT_EQ(Ticks(), (std::vector<double>{5, 25}));
}

TEST_F(Polling, ATimerThatCouldNotBeInstalledIsTriedAgainAtTheNextStart) {
  // The fault hits only the first installation; the start at 10 succeeds without the fault being
  // cleared, and its first tick comes at 15.
  platform::faults::Inject("InstallEventLoopTimer", -108);
  StartPollTimer(&KVMSwitch);
  EXPECT_EQ(theTimer, nullptr);
  RunUntil(10);
  EXPECT_TRUE(Ticks().empty());
  StartPollTimer(&KVMSwitch);
  EXPECT_NE(theTimer, nullptr);
  RunUntil(15.5);
  EXPECT_EQ(Ticks(), (std::vector<double>{15}));
}

TEST_F(Polling, WhileTheSessionIsSwitchedOutATickDoesNothing) {
  KVMSwitch.sessionInactive = 1;
  StartPollTimer(&KVMSwitch);
  RunUntil(11.5);
  EXPECT_TRUE(hidSwitch.Reads().empty());
  EXPECT_EQ(CurrentIconNumber, -1);
  EXPECT_EQ(platform::user::DockTileImage().changes, 0u);

  // The timer kept beating at 5, 7, 9 and 11 without reading, so the next beat, 13, does the work
  // with no new start.
  KVMSwitch.sessionInactive = 0;
  RunUntil(13.5);
  EXPECT_EQ(Ticks(), (std::vector<double>{13}));
  EXPECT_EQ(CurrentIconNumber, 0);
}

class PollingPortThree : public Polling {
 protected:
  PollingPortThree() : Polling(Settling(2, 3.0)) {}
};

TEST_F(PollingPortThree, ShowsTheDefaultIconUntilTheSwitchHasSettled) {
  StartPollTimer(&KVMSwitch);
  RunUntil(5.5);
  EXPECT_EQ(CurrentIconNumber, 2);
  ExpectDockTileShows("pc3.icns");

  KVMSetPortNumber(&KVMSwitch.info, 1);  // settles 3 s later, after the tick at 7
  RunUntil(7.5);
  // The chosen and the settled port differ here, and that is when the tile must name no computer:
  // -1 stands for the default icon.
  EXPECT_EQ(KVMSwitch.info.currentPort, 1);
  EXPECT_EQ(KVMSwitch.info.settledPort, 2);
  EXPECT_EQ(CurrentIconNumber, -1);
  ExpectDockTileShows("tessaline.icns");

  RunUntil(9.5);
  EXPECT_EQ(KVMSwitch.info.settledPort, 1);
  EXPECT_EQ(CurrentIconNumber, 1);
  ExpectDockTileShows("pc2.icns");
  // One change each for pc3, the default icon and pc2; ticks that find nothing new must not draw
  // the tile again.
  EXPECT_EQ(platform::user::DockTileImage().changes, 3u);
  ExpectNothingLive();
}

TEST_F(PollingPortThree, AFailedReadShowsTheDefaultIcon) {
  StartPollTimer(&KVMSwitch);
  RunUntil(5.5);
  ASSERT_EQ(CurrentIconNumber, 2);
  hidSwitch.FailReads(kStatusReport, 100, kIOReturnNotResponding);
  StderrCapture capture;  // the failed read's own diagnostics
  RunUntil(7.5);
  capture.Stop();
  // The settled port from the tick at 5 must not outlive the failed read, or the tile would go on
  // showing port 3.
  EXPECT_EQ(KVMSwitch.info.settledPort, -1);
  EXPECT_EQ(CurrentIconNumber, -1);
  ExpectDockTileShows("tessaline.icns");
}

class PollingPortFive : public Polling {
 protected:
  PollingPortFive() : Polling(Settling(4, 1.0)) {}
};

TEST_F(PollingPortFive, ShowsTheDefaultIconRememberedAsFour) {
  StartPollTimer(&KVMSwitch);
  RunUntil(5.5);
  EXPECT_EQ(KVMSwitch.info.currentPort, 4);
  EXPECT_EQ(KVMSwitch.info.settledPort, 4);
  // The number is the port's index although the picture is the default one, so the number alone
  // does not tell which image is shown; 4 and -1 look the same on the tile.
  EXPECT_EQ(CurrentIconNumber, 4);
  ExpectDockTileShows("tessaline.icns");
}

using USBSwitchPolling = AttachedUSBSwitch;

// A way a person changes the port to port 2.
struct PortChange {
  const char* name;
  std::function<void(SimulatedUSBSwitch&)> change;
};

// The parameter is mixed into the plain USB fixture, so one fixture serves both these cases and
// the TEST_F below.
class USBPortChanges : public USBSwitchPolling, public testing::WithParamInterface<PortChange> {};

TEST_P(USBPortChanges, TheTileTheStateAndTheSwitchFollowAtTheNextTick) {
  RunUntil(5.5);  // the first tick
  ASSERT_EQ(CurrentIconNumber, 0);
  ASSERT_EQ(control::State().settledPort, 1u);
  GetParam().change(usbSwitch);
  RunUntil(6.5);
  EXPECT_EQ(usbSwitch.SelectedPort(), 1);
  EXPECT_EQ(CurrentIconNumber, 0) << "until the next tick";
  RunUntil(7.5);
  EXPECT_EQ(KVMSwitch.info.currentPort, 1);
  EXPECT_EQ(KVMSwitch.info.settledPort, 1);
  EXPECT_EQ(CurrentIconNumber, 1);
  ExpectDockTileShows("pc2.icns");
  // The control state counts ports from 1 and KVMSwitch from 0, so index 1 above and 2 here are
  // the same port.
  EXPECT_EQ(control::State().selectedPort, 2u);
  EXPECT_EQ(control::State().settledPort, 2u);
}

// An ASSERT inside one of these functions leaves only that function; the test body goes on and
// fails at its own checks.
INSTANTIATE_TEST_SUITE_P(
    Ways, USBPortChanges,
    testing::Values(
        PortChange{"HotKey",
                   [](SimulatedUSBSwitch&) { ASSERT_EQ(platform::user::PressKey(19, controlKey | optionKey), noErr); }},
        PortChange{"DockMenu",
                   [](SimulatedUSBSwitch&) {
                     ASSERT_TRUE(platform::user::OpenDockMenu().has_value());
                     ASSERT_EQ(platform::user::ChooseDockMenuItem(4), noErr);  // "Computer 2"
                   }},
        PortChange{"Control",
                   [](SimulatedUSBSwitch&) { ASSERT_EQ(SelectPortNow(2).refusal, control::Refusal::kDone); }},
        PortChange{"TheSwitchsOwnButton", [](SimulatedUSBSwitch& usbSwitch) { usbSwitch.PressButton(1); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(USBSwitchPolling, WhileTheSessionIsSwitchedOutATickDoesNotReadTheSwitch) {
  ASSERT_EQ(platform::user::SwitchSessionOut(), noErr);
  // Counted after the session went out, so requests made by the switching itself do not matter.
  const size_t requests = usbSwitch.Requests().size();
  usbSwitch.PressButton(2);
  RunUntil(11.5);
  EXPECT_EQ(usbSwitch.Requests().size(), requests);
  EXPECT_EQ(CurrentIconNumber, 0);
  // The timer stays installed while the session is out, which is why the tick at 13 can catch up
  // with the button pressed meanwhile.
  EXPECT_NE(theTimer, nullptr);

  ASSERT_EQ(platform::user::SwitchSessionIn(), noErr);
  RunUntil(13.5);
  EXPECT_EQ(CurrentIconNumber, 2) << "the first tick with the session back";
}

}  // namespace
