// The devices the process holds: each present device for which it keeps a HID or USB device
// interface, as the registry sees it. For read-outs of the switch in use that must not know
// the program (the front ends' D-Bus interface). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::iokit {

struct HeldDevice {
  std::string kind;  // "hid" for a HID device interface, "usb" for a USB device interface
  uint16_t vendorID = 0, productID = 0;
  bool operator==(const HeldDevice&) const = default;
};

// The transfers of commands to the devices held (a HID set report, a USB pipe write), counted
// since the process began, and the status of the last one: whether a command reached its device.
struct Transfers {
  uint64_t count = 0;
  int32_t lastStatus = 0;
};
Transfers CommandTransfers();

// A device whose entry is terminated is no longer held.
std::vector<HeldDevice> HeldDevices();

// Calls the observer whenever a device interface is made or released and whenever an entry
// is terminated. It runs inside the registry's own work: it must not call into IOKit, only
// note that the devices may have changed.
void OnHeldDevicesChange(std::function<void()> observer);

namespace held {
// The registry and the device interfaces say that what is held may have changed.
void Changed();
// A command's transfer ended with the status.
void Transferred(int32_t status);
}

}  // namespace platform::iokit
