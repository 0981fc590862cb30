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
  // Attaches the tree.
  UsbDeviceTree(UsbContext context, DeviceDescription description);
  ~UsbDeviceTree();  // terminates the tree
  UsbDeviceTree(const UsbDeviceTree&) = delete;
  UsbDeviceTree& operator=(const UsbDeviceTree&) = delete;

  const DeviceDescription& Description() const { return description; }
  // Follows the device as it is now when only the HID devices of its interfaces changed (a
  // driver bound or unbound): those come and go, and the USB device stays. False, changing
  // nothing, when anything else differs.
  bool Follow(const DeviceDescription& now);

 private:
  struct Interface {
    devices::Entry entry;
    std::unique_ptr<UsbfsInterface> pipes;
    devices::Entry hidEntry;  // in entry.children while the HID driver holds the interface
    HidrawDevice* hid = nullptr;  // what stands behind hidEntry
  };
  void DescribeHID(Interface& interface, const InterfaceDescription& described);

  DeviceDescription description;
  std::shared_ptr<BoundedCalls> calls = std::make_shared<BoundedCalls>();
  UsbfsDevice usb;
  devices::Entry usbDevice;
  std::deque<Interface> interfaces;  // stable addresses: the tree points at them
  // Every HID device the tree has had: an interface opened through one that has gone keeps
  // talking to it (and hears that it is gone).
  std::deque<HidrawDevice> hidraws;
};

}  // namespace platform::linux_devices
