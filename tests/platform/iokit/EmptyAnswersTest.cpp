/*
 * Checks that a successful but empty answer passes through the HID and USB interfaces as length
 * zero, without touching the caller's memory. One provider serves both entries of a single tree:
 * the HID read and the USB control request each reach it and come back with a cleared vector. The
 * buffers and length fields start with nonzero values, so that a stray write or a length left
 * unset would show.
 */
#include <gtest/gtest.h>

#include "IOKitTesting.h"
#include "iokit/devices/DeviceTree.h"

using namespace iokit_testing;
namespace devices = platform::devices;

namespace {

// A device that answers every read with success and no bytes at all.
class EmptyAnswers : public devices::HIDDevice, public devices::USBDevice {
 public:
  IOReturn GetReport(IOHIDReportType, UInt32, std::vector<UInt8>& report) override {
    report.clear();
    return kIOReturnSuccess;
  }
  IOReturn SetReport(IOHIDReportType, UInt32, const std::vector<UInt8>&) override { return kIOReturnSuccess; }
  UInt16 VendorID() const override { return 0x0CF6; }
  UInt16 ProductID() const override { return 0x6B01; }
  UInt8 SerialNumberStringIndex() const override { return 3; }
  std::vector<std::vector<UInt8>> Configurations() const override { return {}; }
  IOReturn ControlRequest(const devices::SetupPacket&, std::vector<UInt8>& data) override {
    data.clear();
    return kIOReturnSuccess;
  }
};

// An empty answer has no bytes to copy, and leaves the caller's buffer as it was.
TEST(EmptyAnswers, AReportOrReplyWithoutBytesGivesLengthZero) {
  EmptyAnswers answers;
  devices::Entry hid{kIOHIDDeviceKey, {{kIOHIDVendorIDKey, int64_t{0x10D5}}}, {}, static_cast<devices::HIDDevice*>(&answers)};
  // The HID entry is a child of the USB entry, so one Attach and one Terminate cover both.
  devices::Entry usb{kIOUSBDeviceClassName, {{kUSBVendorID, int64_t{0x0CF6}}}, {&hid},
                     static_cast<devices::USBDevice*>(&answers)};
  devices::Attach(usb);

  io_service_t hidService = First(kIOHIDDeviceKey);
  auto** hidDevice = Open<IOHIDDeviceInterface122>(hidService, kIOHIDDeviceUserClientTypeID, kIOHIDDeviceInterfaceID122);
  ASSERT_NE(hidDevice, nullptr);
  (*hidDevice)->open(hidDevice, 0);
  UInt8 report[4] = {1, 2, 3, 4};
  UInt32 length = sizeof report;
  EXPECT_EQ((*hidDevice)->getReport(hidDevice, kIOHIDReportTypeFeature, 5, report, &length, 0, nullptr, nullptr,
                                    nullptr),
            kIOReturnSuccess);
  // The length went in as 4, the size of the buffer, and must be lowered to 0 even though the call
  // succeeded.
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(report[0], 1);

  io_service_t usbService = First(kIOUSBDeviceClassName);
  auto** usbDevice = Open<IOUSBDeviceInterface182>(usbService, kIOUSBDeviceUserClientTypeID, kIOUSBDeviceInterfaceID);
  ASSERT_NE(usbDevice, nullptr);
  (*usbDevice)->USBDeviceOpen(usbDevice);
  UInt8 reply[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  IOUSBDevRequest request{0x80, 6, 0x0303, 0x0409, sizeof reply, reply, 99};
  EXPECT_EQ((*usbDevice)->DeviceRequest(usbDevice, &request), kIOReturnSuccess);
  EXPECT_EQ(request.wLenDone, 0u);
  EXPECT_EQ(reply[0], 9);
  // Here the caller has no buffer either: the length is 0 and the pointer null, so both ends of
  // the copy may be null. The 99 must still become 0.
  IOUSBDevRequest noData{0x80, 6, 0x0303, 0x0409, 0, nullptr, 99};
  EXPECT_EQ((*usbDevice)->DeviceRequest(usbDevice, &noData), kIOReturnSuccess) << "a request for no bytes at all";
  EXPECT_EQ(noData.wLenDone, 0u);

  (*usbDevice)->USBDeviceClose(usbDevice);
  (*usbDevice)->Release(usbDevice);
  (*hidDevice)->close(hidDevice);
  (*hidDevice)->Release(hidDevice);
  // The interfaces do not stand in for these service references, which First handed over and which
  // must be released separately for the final count to be empty.
  IOObjectRelease(usbService);
  IOObjectRelease(hidService);
  devices::Terminate(usb);
  EXPECT_EQ(Leaks(), Counts{});
}

}  // namespace
