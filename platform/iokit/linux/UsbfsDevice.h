// A USB device and its interfaces through usbfs with libusb: control requests on the default
// pipe, and writes to an interface's OUT pipe. Every transfer is a bounded call of 1 s.
#pragma once

#include <libusb.h>

#include <memory>
#include <string>

#include "iokit/devices/DeviceTree.h"
#include "iokit/linux/BoundedCalls.h"
#include "iokit/linux/HidrawDevice.h"
#include "iokit/linux/SysfsDescription.h"

namespace platform::linux_devices {

// libusb's session, ended once the provider and every handle still in use let it go: a call
// given up on may still be running when the provider stops.
using UsbContext = std::shared_ptr<libusb_context>;
UsbContext StartLibusb();  // null when libusb cannot be used

// libusb's handle on a device node, closed with it.
struct UsbfsHandle {
  ~UsbfsHandle();
  UsbContext context;  // outlives the handle
  libusb_device_handle* handle = nullptr;
  int fd = -1;
};

class UsbfsDevice : public devices::USBDevice {
 public:
  UsbfsDevice(UsbContext context, const DeviceDescription& description, std::shared_ptr<BoundedCalls> calls);

  // The node is opened at the first open and kept open while the device is there: the opens
  // and closes around each transfer cost nothing. Control requests still need an open.
  IOReturn Open(bool exclusive) override;
  void Close() override;
  UInt16 VendorID() const override { return description.vendorID; }
  UInt16 ProductID() const override { return description.productID; }
  UInt8 SerialNumberStringIndex() const override { return description.serialNumberIndex; }
  std::vector<std::vector<UInt8>> Configurations() const override { return description.configurations; }
  UInt8 ActiveConfiguration() const override { return static_cast<UInt8>(activeConfiguration); }
  IOReturn ControlRequest(const devices::SetupPacket& setup, std::vector<UInt8>& data) override;

  // The handle on the device's node that the device and its interfaces share, opened in a
  // bounded call when it is not open yet: libusb asks the device for its configuration when it
  // takes the node.
  IOReturn HeldHandle(std::shared_ptr<UsbfsHandle>& handle);
  const std::string& Node() const { return description.node; }
  BoundedCalls& Calls() { return *calls; }

 private:
  UsbContext context;
  DeviceDescription description;
  std::shared_ptr<BoundedCalls> calls;
  int activeConfiguration;
  std::shared_ptr<UsbfsHandle> held;  // once opened; a call still running keeps its own reference
  int opens = 0;
};

class UsbfsInterface : public devices::USBInterface {
 public:
  UsbfsInterface(UsbfsDevice& device, const InterfaceDescription& description);

  // While the kernel's HID driver holds the interface (hid set), messages go out as output
  // reports through hidraw, which the driver sends on the interrupt OUT endpoint as they are;
  // otherwise the interface is claimed while open and handed back at its close. No driver is
  // ever detached.
  void SetHID(HidrawDevice* hidDevice) { hid = hidDevice; }
  IOReturn Open(bool exclusive) override;
  void Close() override;
  const std::vector<devices::Pipe>& Pipes() const override { return description.pipes; }
  IOReturn WritePipe(UInt8 pipeRef, const std::vector<UInt8>& data) override;

 private:
  UsbfsDevice& device;
  InterfaceDescription description;
  HidrawDevice* hid = nullptr;
  HidrawDevice* openedThrough = nullptr;  // the HID device the open went through, if any
  std::shared_ptr<UsbfsHandle> claimed;
};

}  // namespace platform::linux_devices
