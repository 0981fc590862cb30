// A USB device and its interfaces through usbfs with libusb: control requests on the default
// pipe, and writes to an interface's OUT pipe.
#pragma once

#include <libusb.h>

#include <memory>
#include <string>

#include "iokit/devices/DeviceTree.h"
#include "iokit/linux/HidrawDevice.h"
#include "iokit/linux/SysfsDescription.h"

namespace platform::linux_devices {

class UsbfsDevice : public devices::USBDevice {
 public:
  UsbfsDevice(libusb_context* context, const DeviceDescription& description);

  UInt16 VendorID() const override { return description.vendorID; }
  UInt16 ProductID() const override { return description.productID; }
  UInt8 SerialNumberStringIndex() const override { return description.serialNumberIndex; }
  std::vector<std::vector<UInt8>> Configurations() const override { return description.configurations; }
  // Selecting the configuration already active succeeds without a request: usbfs refuses a
  // real one while drivers hold the interfaces. Every request has a timeout of 1 s.
  IOReturn ControlRequest(const devices::SetupPacket& setup, std::vector<UInt8>& data) override;

 private:
  friend class UsbfsInterface;
  libusb_context* context;
  DeviceDescription description;
};

// libusb's handle on a device node, closed with it.
struct UsbfsHandle {
  ~UsbfsHandle();
  libusb_device_handle* handle = nullptr;
  int fd = -1;
};
IOReturn OpenUsbfs(libusb_context* context, const std::string& node, UsbfsHandle& opened);

class UsbfsInterface : public devices::USBInterface {
 public:
  // hid: the interface's hidraw device while the kernel's HID driver holds it, else null.
  UsbfsInterface(UsbfsDevice& device, const InterfaceDescription& description, HidrawDevice* hid);

  const std::vector<devices::Pipe>& Pipes() const override { return description.pipes; }
  // While the HID driver holds the interface the message goes out as an output report
  // through hidraw, which the driver sends on the interrupt OUT endpoint as it is; otherwise
  // the interface is claimed for the write and released after it. No driver is detached.
  IOReturn WritePipe(UInt8 pipeRef, const std::vector<UInt8>& data) override;

 private:
  UsbfsDevice& device;
  InterfaceDescription description;
  HidrawDevice* hid;
};

}  // namespace platform::linux_devices
