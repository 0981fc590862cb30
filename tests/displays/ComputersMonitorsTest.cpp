// The monitors of the computers' file switched as Orrendel starts them: the file followed, the
// switching started over the tests' display backend, the file's monitors handed over; a hot key
// then sets the monitor the file names for its port before the KVM command goes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "AttachedUSBSwitch.h"
#include "Eventually.h"
#include "TemporaryDirectory.h"
#include "TestDisplays.h"
#include "carbon/UserSide.h"
#include "computers/Computers.h"
#include "computers/ComputersMonitors.h"
#include "displays/MonitorSwitching.h"

namespace computers = platform::computers;
namespace displays = platform::displays;

namespace {

constexpr UInt32 kKeyTwo = 19;  // Ctrl+Alt+2: port 2's hot key
constexpr char kPortTwosMonitor[] = "[Computer 2]\nMonitor1=model=U2720;input=HDMI-1;\n";

class ComputersMonitors : public AttachedUSBSwitch {
 protected:
  void TearDown() override { backend->LetSetsGo(); }

  void WriteFile(const std::string& text) {
    TemporaryDirectory::Write(file, text);
    chmod(file.c_str(), 0600);
  }

  void StartAsOrrendelDoes() {
    displays::StartMonitorSwitching(
        [this](std::string&) { return std::unique_ptr<displays::DisplayBackend>(std::move(owned)); });
    computers::FollowComputersFile(file);
    computers::SwitchTheComputersMonitors();
  }

  // Port 2's hot key pressed: the monitor's set comes first, and the KVM command only once it is
  // done, while the loop runs.
  void ExpectTheMonitorBeforeTheCommand() {
    backend->holdingSets = true;
    const std::size_t before = usbSwitch.Received().size();
    ASSERT_EQ(platform::user::PressKey(kKeyTwo, controlKey | optionKey), noErr);
    ASSERT_TRUE(backend->WaitForSetsAtOnce(1));
    for (int pass = 0; pass < 3; ++pass) RunCurrentEventLoop(0);
    EXPECT_EQ(usbSwitch.Received().size(), before) << "the KVM command waits for the monitor's set";
    backend->LetSetsGo();
    ASSERT_TRUE(Eventually([&] {
      RunCurrentEventLoop(0);
      return usbSwitch.Received().size() > before;
    }));
    EXPECT_EQ(backend->Calls().front().what, "set 0x11") << "HDMI-1";
    EXPECT_EQ(usbSwitch.SelectedPort(), 1) << "port 2";
  }

  TemporaryDirectory folder;
  const std::string file = folder.path / "computers.conf";
  std::unique_ptr<TestDisplays> owned = std::make_unique<TestDisplays>();
  TestDisplays* backend = owned.get();
};

TEST_F(ComputersMonitors, AMonitorInTheFileAtStartIsSetBeforeTheKVMCommand) {
  backend->Add(5, "DEL", "DELL U2720Q");
  WriteFile(kPortTwosMonitor);
  StartAsOrrendelDoes();
  ExpectTheMonitorBeforeTheCommand();
}

TEST_F(ComputersMonitors, AMonitorAddedToTheFileLaterIsSetFromTheNextSwitchOn) {
  backend->Add(5, "DEL", "DELL U2720Q");
  WriteFile("[Computer 2]\nName=Work laptop\n");
  StartAsOrrendelDoes();
  const std::size_t before = usbSwitch.Received().size();
  ASSERT_EQ(platform::user::PressKey(kKeyTwo, controlKey | optionKey), noErr);
  EXPECT_GT(usbSwitch.Received().size(), before) << "no monitor in the file: the KVM command goes at once";
  EXPECT_EQ(backend->detections, 0) << "nothing is loaded or detected without a monitor in the file";
  RunUntil(1);

  WriteFile(kPortTwosMonitor);
  computers::RereadComputersFile();
  ASSERT_EQ(platform::user::PressKey(18, controlKey | optionKey), noErr);  // back to port 1
  RunUntil(2);
  ExpectTheMonitorBeforeTheCommand();
}

}  // namespace
