#include <gtest/gtest.h>

#include "IOKitTesting.h"
#include "iokit/devices/DeviceTree.h"

using namespace iokit_testing;
namespace devices = platform::devices;

namespace {

// A provider of its own, to show that the registry serves any provider's devices alike.
class Answering : public devices::HIDDevice {
 public:
  IOReturn GetReport(IOHIDReportType, UInt32 reportID, std::vector<UInt8>& report) override {
    ++calls;
    report = {static_cast<UInt8>(reportID), 0xAB};
    return kIOReturnSuccess;
  }
  IOReturn SetReport(IOHIDReportType, UInt32, const std::vector<UInt8>&) override {
    ++calls;
    return kIOReturnSuccess;
  }
  int calls = 0;
};

TEST(DeviceTree, AnyProvidersTreeIsServedAndLeftAloneOnceTerminated) {
  Answering answering;
  devices::Entry device{kIOHIDDeviceKey, {{kIOHIDVendorIDKey, int64_t{0x1234}}}, {}, &answering};
  EXPECT_FALSE(devices::IsAttached(device));
  devices::Attach(device);
  devices::Attach(device);
  EXPECT_TRUE(devices::IsAttached(device));

  io_service_t service = First(kIOHIDDeviceKey, {{kIOHIDVendorIDKey, 0x1234}});
  ASSERT_NE(service, 0u);
  EXPECT_EQ(First(kIOHIDDeviceKey, {{kIOHIDVendorIDKey, 0x1234}, {kIOHIDProductIDKey, 1}}), 0u);
  io_registry_entry_t parent = 0;
  EXPECT_EQ(IORegistryEntryGetParentEntry(service, kIOServicePlane, &parent), kIOReturnNoDevice);

  auto** interface = Open<IOHIDDeviceInterface122>(service, kIOHIDDeviceUserClientTypeID, kIOHIDDeviceInterfaceID122);
  ASSERT_NE(interface, nullptr);
  (*interface)->open(interface, 0);
  UInt8 report[4] = {};
  UInt32 length = sizeof report;
  EXPECT_EQ(
      (*interface)->getReport(interface, kIOHIDReportTypeFeature, 9, report, &length, 0, nullptr, nullptr, nullptr),
      kIOReturnSuccess);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(report[1], 0xAB);

  devices::Terminate(device);
  EXPECT_FALSE(devices::IsAttached(device));
  EXPECT_EQ(
      (*interface)->getReport(interface, kIOHIDReportTypeFeature, 9, report, &length, 0, nullptr, nullptr, nullptr),
      kIOReturnNoDevice);
  EXPECT_EQ(answering.calls, 1);
  EXPECT_EQ(IntegerProperty(service, kIOHIDVendorIDKey), 0x1234) << "a terminated entry keeps its properties";
  EXPECT_EQ(First(kIOHIDDeviceKey), 0u);
  (*interface)->close(interface);
  (*interface)->Release(interface);
  IOObjectRelease(service);
  EXPECT_EQ(Leaks(), Counts{});
}

// A device that answers every read with nothing, and success.
class Silent : public devices::HIDDevice, public devices::USBDevice {
 public:
  IOReturn GetReport(IOHIDReportType, UInt32, std::vector<UInt8>& report) override {
    report.clear();
    return kIOReturnSuccess;
  }
  IOReturn SetReport(IOHIDReportType, UInt32, const std::vector<UInt8>&) override { return kIOReturnSuccess; }
  UInt16 VendorID() const override { return 0x1234; }
  UInt16 ProductID() const override { return 1; }
  UInt8 SerialNumberStringIndex() const override { return 3; }
  std::vector<std::vector<UInt8>> Configurations() const override { return {}; }
  IOReturn ControlRequest(const devices::SetupPacket&, std::vector<UInt8>& data) override {
    data.clear();
    return kIOReturnSuccess;
  }
};

TEST(DeviceTree, AnEmptyReplyGivesNoBytesAndLeavesTheBufferAlone) {
  Silent silent;
  devices::Entry hid{kIOHIDDeviceKey,
                     {{kIOHIDVendorIDKey, int64_t{0x1234}}, {kIOHIDProductIDKey, int64_t{1}}},
                     {},
                     static_cast<devices::HIDDevice*>(&silent)};
  devices::Entry usb{kIOUSBDeviceClassName, {{kUSBVendorID, int64_t{0x1234}}}, {&hid},
                     static_cast<devices::USBDevice*>(&silent)};
  devices::Attach(usb);

  {
    HIDLink link(0x1234, 1);
    ASSERT_NE(link.device, nullptr);
    IOReturn status = kIOReturnError;
    EXPECT_TRUE(link.Get(5, 4, &status).empty());
    EXPECT_EQ(status, kIOReturnSuccess);
  }

  io_service_t usbService = First(kIOUSBDeviceClassName, {{kUSBVendorID, 0x1234}});
  auto** usbDevice = Open<IOUSBDeviceInterface182>(usbService, kIOUSBDeviceUserClientTypeID, kIOUSBDeviceInterfaceID);
  ASSERT_NE(usbDevice, nullptr);
  ASSERT_EQ((*usbDevice)->USBDeviceOpen(usbDevice), kIOReturnSuccess);
  UInt8 reply[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  IOUSBDevRequest request = {0x80, 6, 0x0303, 0x0409, sizeof reply, reply, 99};
  EXPECT_EQ((*usbDevice)->DeviceRequest(usbDevice, &request), kIOReturnSuccess);
  EXPECT_EQ(request.wLenDone, 0u);
  EXPECT_EQ(reply[0], 9);
  EXPECT_EQ(reply[7], 9);
  (*usbDevice)->USBDeviceClose(usbDevice);
  (*usbDevice)->Release(usbDevice);

  devices::Terminate(usb);
  IOObjectRelease(usbService);
  EXPECT_EQ(Leaks(), Counts{});
}

}  // namespace
