// The guest's kernel enumerates the simulated switches served over USB/IP as real devices.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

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
