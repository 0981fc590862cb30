// The parts of the provider of real devices that need no device: pipes from configuration
// descriptors, statuses from the system's errors, bounded calls.
#include <gtest/gtest.h>
#include <libusb.h>

#include <cerrno>
#include <future>

#include "StderrCapture.h"
#include "carbon/UserSide.h"
#include "iokit/IOUSBLib.h"
#include "iokit/linux/BoundedCalls.h"
#include "iokit/linux/Errors.h"
#include "iokit/linux/SysfsDescription.h"

namespace {

namespace linux_devices = platform::linux_devices;
using platform::devices::Pipe;
using Bytes = std::vector<UInt8>;

// One configuration: interface 0 (IN 0x81, OUT 0x02), its alternate setting 1 (OUT 0x03), interface 1 (IN 0x84).
const Bytes kConfiguration = {9, 2, 55, 0, 2, 1, 0, 0x80, 50,                     //
                              9, 4, 0, 0, 2, 3, 0, 0, 0,                          //
                              9, 0x21, 0x11, 0x01, 0, 1, 0x22, 25, 0,             // HID class descriptor
                              7, 5, 0x81, 3, 8, 0, 10, 7, 5, 0x02, 3, 8, 0, 10,  //
                              9, 4, 0, 1, 1, 3, 0, 0, 0, 7, 5, 0x03, 2, 64, 0, 0,  //
                              9, 4, 1, 0, 1, 0xFF, 0, 0, 0, 7, 5, 0x84, 2, 0, 2, 0};

TEST(ConfigurationPipes, AreTheEndpointsOfTheInterfacesFirstSetting) {
  EXPECT_EQ(linux_devices::PipesOf(kConfiguration, 0),
            (std::vector<Pipe>{{kUSBIn, 1, kUSBInterrupt, 8, 10}, {kUSBOut, 2, kUSBInterrupt, 8, 10}}));
  EXPECT_EQ(linux_devices::PipesOf(kConfiguration, 1), (std::vector<Pipe>{{kUSBIn, 4, kUSBBulk, 512, 0}}));
  EXPECT_TRUE(linux_devices::PipesOf(kConfiguration, 2).empty());
}

TEST(ConfigurationPipes, AMalformedDescriptorIsReadOnlyAsFarAsItHolds) {
  for (size_t length = 0; length < kConfiguration.size(); ++length) {
    Bytes cut(kConfiguration.begin(), kConfiguration.begin() + static_cast<long>(length));
    EXPECT_LE(linux_devices::PipesOf(cut, 0).size(), 2u) << "cut at " << length;
  }
  Bytes zeroLength = kConfiguration;
  zeroLength[9] = 0;  // a descriptor of length 0 would never end
  EXPECT_TRUE(linux_devices::PipesOf(zeroLength, 0).empty());
  Bytes tooLong = {9, 2, 0, 0, 1, 1, 0, 0, 0, 9, 4, 0, 0, 1, 3, 0, 0, 0, 200, 5, 0x81, 3, 8, 0, 10};
  EXPECT_TRUE(linux_devices::PipesOf(tooLong, 0).empty()) << "an endpoint longer than what is left";
}

TEST(Statuses, OfTheSystemsErrors) {
  struct Case {
    int error, usbError;
    IOReturn status;
  };
  const Case cases[] = {
      {0, LIBUSB_SUCCESS, kIOReturnSuccess},
      {ENODEV, LIBUSB_ERROR_NO_DEVICE, kIOReturnNoDevice},
      {ENOENT, LIBUSB_ERROR_NOT_FOUND, kIOReturnNoDevice},
      {ETIMEDOUT, LIBUSB_ERROR_TIMEOUT, kIOReturnTimeout},
      {EPIPE, LIBUSB_ERROR_PIPE, kIOUSBPipeStalled},
      {EBUSY, LIBUSB_ERROR_BUSY, kIOReturnExclusiveAccess},
      {EIO, LIBUSB_ERROR_IO, kIOReturnError},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(linux_devices::StatusOfErrno(test.error, "/dev/hidraw9"), test.status) << test.error;
    EXPECT_EQ(linux_devices::StatusOfLibusb(test.usbError, "/dev/bus/usb/001/009"), test.status) << test.usbError;
  }
}

TEST(Statuses, NoPermissionIsToldOncePerNode) {
  StderrCapture capture;
  EXPECT_EQ(linux_devices::StatusOfErrno(EACCES, "/dev/hidraw3"), kIOReturnNotPrivileged);
  EXPECT_EQ(linux_devices::StatusOfErrno(EPERM, "/dev/hidraw3"), kIOReturnNotPrivileged);
  EXPECT_EQ(linux_devices::StatusOfLibusb(LIBUSB_ERROR_ACCESS, "/dev/bus/usb/002/005"), kIOReturnNotPrivileged);
  EXPECT_EQ(capture.Stop(),
            "IOKit: no permission to open /dev/hidraw3: the udev rule 70-orrendel.rules is not installed (see README, "
            "\"Real switches on Linux\")\n"
            "IOKit: no permission to open /dev/bus/usb/002/005: the udev rule 70-orrendel.rules is not installed (see "
            "README, \"Real switches on Linux\")\n");
}

TEST(Statuses, NoPermissionWhileTheSessionIsInactiveIsWithheldByDesign) {
  StderrCapture capture;
  platform::user::SwitchSessionOut();  // no program here to take the event
  EXPECT_EQ(linux_devices::StatusOfErrno(EACCES, "/dev/hidraw3"), kIOReturnNotPrivileged);
  EXPECT_EQ(linux_devices::StatusOfErrno(EACCES, "/dev/hidraw3"), kIOReturnNotPrivileged);
  platform::user::SwitchSessionIn();
  EXPECT_EQ(linux_devices::StatusOfErrno(EACCES, "/dev/hidraw3"), kIOReturnNotPrivileged);
  EXPECT_EQ(capture.Stop(),
            "IOKit: no permission to open /dev/hidraw3: this login session is not the active one, and the system "
            "withholds the devices from an inactive session by design\n"
            "IOKit: no permission to open /dev/hidraw3: the udev rule 70-orrendel.rules is not installed (see README, "
            "\"Real switches on Linux\")\n");
}

TEST(BoundedCalls, ACallThatOutlivesItsLimitGoesOnAloneAndTheNextWaitsForIt) {
  linux_devices::BoundedCalls calls;
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  auto ran = std::make_shared<int>(0);
  EXPECT_EQ(calls.Run(
                [released, ran] {
                  released.wait();
                  ++*ran;
                  return kIOReturnSuccess;
                },
                std::chrono::milliseconds(10)),
            kIOReturnTimeout);
  EXPECT_EQ(calls.Run([ran] { return *ran += 10, kIOReturnSuccess; }, std::chrono::milliseconds(10)), kIOReturnTimeout)
      << "the device is still busy with the first call: the second is not made";
  release->set_value();
  EXPECT_EQ(calls.Run([ran] { return *ran += 100, kIOReturnNoDevice; }), kIOReturnNoDevice);
  EXPECT_EQ(*ran, 101);
}

}  // namespace
