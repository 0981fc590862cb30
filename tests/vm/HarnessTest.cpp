// The guest's kernel enumerates the simulated switches served over USB/IP as real devices.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "VmTest.h"

namespace {

using vmtest::SwitchGadget;

VM_TEST(Harness, TheKernelMakesAHidrawNodeAndFeatureReportsReachTheModel) {
  vmtest::PluggedSwitch hid(SwitchGadget::Model::HID);
  std::string error;
  ASSERT_TRUE(hid.Plug(error)) << error;
  ASSERT_TRUE(vmtest::WaitForPath("/dev/hidraw0", true));
  int fd = open("/dev/hidraw0", O_RDWR);
  ASSERT_GE(fd, 0);
  unsigned char report[4] = {5};
  ASSERT_EQ(ioctl(fd, HIDIOCGFEATURE(4), report), 4);
  EXPECT_EQ(report[1], 0x40) << "four ports, port 1 selected";
  unsigned char command[8] = {4, 0x81, 2};
  ASSERT_EQ(ioctl(fd, HIDIOCSFEATURE(8), command), 8);
  close(fd);
  auto received = hid.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bytes, (std::vector<UInt8>{4, 0x81, 2, 0, 0, 0, 0, 0}));
  hid.Unplug();
  EXPECT_TRUE(vmtest::WaitForPath("/dev/hidraw0", false));
}

}  // namespace

namespace {

// The server as a process of its own, as a program under test in another process needs it:
// it plugs the switch in, serves it until the port is detached, then lists what it received.
VM_TEST(Harness, TheServerRunsAsAProcessOfItsOwn) {
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  pid_t server = fork();
  if (server == 0) {
    dup2(output[1], STDOUT_FILENO);
    execl(ORRENDEL_BUILD_DIR "/tests/vm/orrendel-usbip-switch", "orrendel-usbip-switch", "usb", "3", nullptr);
    _exit(127);
  }
  close(output[1]);
  ASSERT_TRUE(vmtest::WaitForPath("/dev/hidraw0", true));
  int fd = open("/dev/hidraw0", O_RDWR);
  ASSERT_GE(fd, 0);
  unsigned char message[9] = {0, 1, 3};  // report ID 0, then the command: select port 4
  EXPECT_EQ(write(fd, message, sizeof message), 9);
  close(fd);
  std::ofstream("/sys/devices/platform/vhci_hcd.0/detach") << 3 << std::flush;
  std::string listed;
  char buffer[256];
  for (ssize_t count; (count = read(output[0], buffer, sizeof buffer)) > 0;) listed.append(buffer, count);
  close(output[0]);
  int status = 0;
  ASSERT_EQ(waitpid(server, &status, 0), server);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_THAT(listed, testing::MatchesRegex("attached\n\\{2, \\[01 03 00 00 00 00 00 00\\], tick [0-9]+\\}\n"));
}

}  // namespace
