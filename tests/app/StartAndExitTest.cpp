/*
 * Runs the whole program inside the test process, until OrrendelMain returns, and checks what it
 * wrote, which hot keys it holds and what it leaves behind. The fixture prepares a working
 * directory with a HOTKEY.CFG, a test may attach a simulated switch and queue the user's actions,
 * and RunMain then blocks until the event loop ends. Actions have to be queued beforehand, because
 * the test itself cannot act while RunMain is busy. The checks afterwards read the global
 * KVMSwitch record, the hot key registry and the user's view of menus and windows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "../discovery/Discovery.h"
#include "RunningApplication.h"
#include "StderrCapture.h"
#include "WorkingDirectory.h"
#include "app/HotKeys.h"
#include "app/KVMSwitch.h"
#include "app/Main.h"
#include "carbon/Carbon.h"
#include "system/Faults.h"

namespace faults = platform::faults;
namespace user = platform::user;
using discovery_testing::AttachedLines;
using discovery_testing::OpenedLines;
using platform::devices::SimulatedHIDSwitch;
using platform::devices::SimulatedUSBSwitch;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

const std::string kFirstLines = "Orrendel is running natively on an Intel-based Macintosh computer\n"
                                "Orrendel is running on a Little Endian Byte Order CPU\n";
constexpr UInt32 kControlOption = controlKey | optionKey;

// Key code, ID signature and number of each hot key in force.
using HotKey = std::tuple<UInt32, OSType, UInt32>;

std::vector<HotKey> InForce() {
  std::vector<HotKey> hotKeys;
  for (const auto& hotKey : platform::carbon::RegisteredHotKeys()) {
    // Modifiers are checked here, so the tuples hold only what differs between ports.
    EXPECT_EQ(hotKey.modifiers, kControlOption);
    hotKeys.emplace_back(hotKey.keyCode, hotKey.id.signature, hotKey.id.id);
  }
  return hotKeys;
}

class StartAndExit : public testing::Test {
 protected:
  StartAndExit() {
    platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
    // The hot keys of a user who chose F5, F6, keypad 8 and Home.
    const _HOT_KEY keys[4] = {{96, "F5"}, {97, "F6"}, {91, "8 (Numeric Pad)"}, {115, "Home"}};
    // The file is the four records as they lie in memory, hence the binary mode. The directory is
    // a member, so it exists before this body runs.
    std::ofstream(cwd.path / "HOTKEY.CFG", std::ios::binary)
        .write(reinterpret_cast<const char*>(keys), sizeof keys);
  }

  // main, from the first step to the last: what it wrote.
  std::string RunMain() {
    // Begins before main so that the very first lines are caught.
    StderrCapture capture;
    char name[] = "Orrendel";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(OrrendelMain(1, argv), 0);
    return capture.Stop();
  }

  // What the person does while the loop runs, then the quit.
  static void WhileRunning(std::function<void()> actions) {
    platform::carbon::HandToEventLoop(std::move(actions));
    // Queued second, so the actions run before the loop is told to end.
    platform::carbon::HandToEventLoop([] { user::Quit(); });
  }

  TemporaryWorkingDirectory cwd;
};

}  // namespace

TEST_F(StartAndExit, WithoutASwitchTheProgramWaitsWithNoHotKeyAndEndsCleanly) {
  // Without the file the program falls back to its defaults and writes them out. Key code 18 at
  // index 0 is such a default; the fixture's file had 96 there.
  std::filesystem::remove(cwd.path / "HOTKEY.CFG");
  // No quit is queued: with no switch attached the loop ends by itself.
  EXPECT_EQ(RunMain(), kFirstLines);
  EXPECT_EQ(std::filesystem::file_size(cwd.path / "HOTKEY.CFG"), 160u) << "the defaults were written";
  EXPECT_EQ(KVMSwitch.hotKeys[0].keyCode, 18);
  EXPECT_THAT(InForce(), IsEmpty());
  EXPECT_TRUE(hotKeysRegistered);
  EXPECT_EQ(KVMSwitch.info.status, 0);
  ASSERT_TRUE(user::DockMenu().has_value());
  EXPECT_EQ(user::DockMenu()->items.size(), 8u) << "as the nib has it until it is populated";
  ASSERT_EQ(user::MenuBar().size(), 1u);
  EXPECT_EQ(user::MenuBar()[0].title, "Orrendel");
  ASSERT_TRUE(user::WindowTitled("Orrendel Preferences").has_value());
  EXPECT_FALSE(user::WindowTitled("Orrendel Preferences")->visible);
  // The lock's ID is still in the record after the exit, so an attempt to enter with it tells
  // whether the region is gone.
  EXPECT_EQ(MPEnterCriticalRegion(KVMSwitch.lock, kDurationImmediate), kMPInvalidIDErr) << "the lock was deleted";
  EXPECT_EQ(SendCommand('SPC1'), eventNotHandledErr) << "the application's handler is gone";
}

TEST_F(StartAndExit, AHIDSwitchPresentAtStartIsOpenedAndGetsTheHotKeysOfItsPorts) {
  SimulatedHIDSwitch::Options options;
  // Two ports against four stored choices: F5 and F6 get registered, keypad 8 and Home do not.
  options.ports = 2;
  SimulatedHIDSwitch hidSwitch(options);
  hidSwitch.Attach();
  const std::string opened = OpenedLines(hidSwitch);
  WhileRunning([] { user::PressKey(97, kControlOption); });
  EXPECT_EQ(RunMain(), kFirstLines + opened);
  EXPECT_EQ(KVMSwitch.info.status, 2);
  EXPECT_THAT(InForce(), ElementsAre(HotKey{96, 'PCH1', 1}, HotKey{97, 'PCH2', 2}));
  ASSERT_FALSE(hidSwitch.Received().empty());
  // The last byte is the port's index from 0. Key code 97 is the second choice, so 1 is sent for
  // port 2.
  EXPECT_EQ(hidSwitch.Received().back().bytes, Command8({4, 0x81, 1})) << "Control+Option+F6 selected port 2";
}

TEST_F(StartAndExit, AUSBSwitchPresentAtStartIsAttachedAndGetsTheHotKeysOfItsPorts) {
  SimulatedUSBSwitch usbSwitch;
  usbSwitch.Attach();
  const std::string attached = AttachedLines(usbSwitch);
  WhileRunning([] { user::PressKey(115, kControlOption); });
  // Only the beginning is compared, because selecting a port over USB writes more lines after the
  // attach.
  EXPECT_THAT(RunMain(), testing::StartsWith(kFirstLines + attached)) << "then the command's interface search";
  EXPECT_EQ(KVMSwitch.info.transport, TRANSPORT_USB);
  EXPECT_THAT(InForce(), ElementsAre(HotKey{96, 'PCH1', 1}, HotKey{97, 'PCH2', 2}, HotKey{91, 'PCH3', 3},
                                     HotKey{115, 'PCH4', 4}));
  ASSERT_FALSE(usbSwitch.Received().empty());
  // Home is the fourth choice, so the index sent is 3.
  EXPECT_EQ(usbSwitch.Received().back().bytes, Command8({1, 3})) << "Control+Option+Home selected port 4";
}

TEST_F(StartAndExit, TheStepsRunInTheirOrder) {
  SimulatedHIDSwitch hidSwitch;
  hidSwitch.Attach();
  WhileRunning([] {});
  // Started after the switch is attached, so the trace holds the program's calls and not those of
  // the set-up.
  faults::StartTrace();
  RunMain();
  const std::vector<std::string> trace = faults::Trace();
  // Application object (its window), architecture, lock, Dock menu, discovery, hot keys, exit.
  const std::vector<std::string> steps = {"CreateWindowFromNib", "sysctlbyname", "MPCreateCriticalRegion",
                                          "CreateMenuFromNib",   "IOMasterPort", "RegisterEventHotKey",
                                          "RemoveEventHandler"};
  auto at = trace.begin();
  for (const std::string& step : steps) {
    // Searching on from the last match means that a step which came too early is not found, while
    // other calls may lie between. After a miss the position stays at the end, so the later steps
    // fail too.
    at = std::find(at, trace.end(), step);
    EXPECT_NE(at, trace.end()) << step << " in its place";
  }
}

class EndingSignal : public StartAndExit, public testing::WithParamInterface<int> {};

TEST_P(EndingSignal, EndsTheLoopAsAQuitDoes) {
  SimulatedHIDSwitch hidSwitch;  // its poll timer keeps the loop going
  hidSwitch.Attach();
  const int signal = GetParam();
  // Raised from inside the loop, once start-up is over; a signal that met no handler would end the
  // test process. No quit is queued, so the signal alone has to end the loop, and RunMain still
  // expects status 0.
  platform::carbon::HandToEventLoop([signal] { raise(signal); });
  RunMain();
  EXPECT_EQ(KVMSwitch.info.status, 2) << "the loop ran with the switch open";
}

// sigabbrev_np returns the name without its prefix, TERM for SIGTERM, so the prefix is put back.
INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) { return "SIG" + std::string(sigabbrev_np(info.param)); });

// A lock that cannot be deleted at exit is left to the end of the process; the program ends
// as it does otherwise, with status 0.
TEST_F(StartAndExit, ALockThatCannotBeDeletedLeavesTheExitAsItIs) {
  faults::Inject("MPDeleteCriticalRegion", kMPInvalidIDErr);
  EXPECT_EQ(RunMain(), kFirstLines);
  EXPECT_EQ(faults::Calls("MPDeleteCriticalRegion"), 1);
  // The region outlived the exit, so the test deletes it, after the count of calls has been
  // checked.
  MPDeleteCriticalRegion(KVMSwitch.lock);
}
