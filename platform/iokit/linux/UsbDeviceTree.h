// The registry tree of one real USB device, shaped as the simulated switches are: an
// "IOUSBDevice" entry, its "IOUSBInterface" entries, and below each interface the kernel's HID
// driver holds an "IOHIDDevice" entry. It owns the entries and what stands behind them.
#pragma once

#include <libusb.h>

#include <deque>
#include <memory>

#include "iokit/devices/DeviceTree.h"
#include "iokit/linux/HidrawDevice.h"
#include "iokit/linux/SysfsDescription.h"
#include "iokit/linux/UsbfsDevice.h"

namespace platform::linux_devices {

class UsbDeviceTree {
 public:
  UsbDeviceTree(libusb_context* context, DeviceDescription description);
  ~UsbDeviceTree();  // terminates the tree
  UsbDeviceTree(const UsbDeviceTree&) = delete;
  UsbDeviceTree& operator=(const UsbDeviceTree&) = delete;

  const DeviceDescription& Description() const { return description; }
  devices::Entry& Root() { return usbDevice; }

 private:
  DeviceDescription description;
  std::shared_ptr<BoundedCalls> calls = std::make_shared<BoundedCalls>();
  UsbfsDevice usb;
  devices::Entry usbDevice;
  std::deque<devices::Entry> interfaces;  // stable addresses: the tree points at them
  std::deque<devices::Entry> hidDevices;
  std::deque<HidrawDevice> hidraws;
  std::deque<UsbfsInterface> pipeSets;
};

}  // namespace platform::linux_devices
