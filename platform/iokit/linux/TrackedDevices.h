// The USB devices of the supported vendors that the provider follows, by their sysfs paths,
// each with its registry tree once the kernel has bound it. The udev events read together are
// taken as one change: each device's last state is what the registry is told, once, so a burst
// of removals and additions of a device that stays plugged in leaves its tree as it was.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iokit/linux/SysfsDescription.h"
#include "iokit/linux/UsbDeviceTree.h"
#include "iokit/linux/UsbfsDevice.h"

namespace platform::linux_devices {

// One udev event, as far as following the devices needs it.
struct DeviceEvent {
  std::string action;     // "add", "bind", "remove", "unbind", "change", ...
  std::string usbDevice;  // the sysfs path of the USB device it concerns
  bool ofUsbDevice = false;  // the USB device's own event, not one of an interface, HID device or node below it
};

// A device of a supported vendor as sysfs shows it now.
struct SeenDevice {
  bool bound = false;  // the kernel has bound it: its interfaces are there
  std::optional<DeviceDescription> description;  // nothing when it cannot be read
};
// Looks a USB device up by its sysfs path: nothing when it has gone or is of another vendor.
using LookUp = std::function<std::optional<SeenDevice>(const std::string& syspath)>;

class TrackedDevices {
 public:
  TrackedDevices(UsbContext usb, LookUp lookUp);
  ~TrackedDevices();  // terminates every tree
  TrackedDevices(const TrackedDevices&) = delete;
  TrackedDevices& operator=(const TrackedDevices&) = delete;

  // Events read together, in their order. A device whose own last event is its removal goes;
  // any other device they concern is looked up again and its tree brought up to date (made
  // once it is bound, changed in place when only its HID devices came or went, made anew
  // for any other change, ended when the device is no longer there). Events below a device
  // that is not followed are ignored.
  void Apply(const std::vector<DeviceEvent>& events);

 private:
  void Update(const std::string& syspath);

  UsbContext usb;
  LookUp lookUp;
  std::map<std::string, std::unique_ptr<UsbDeviceTree>> devices;  // a tree while bound
};

}  // namespace platform::linux_devices
