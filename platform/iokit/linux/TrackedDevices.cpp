#include "iokit/linux/TrackedDevices.h"

namespace platform::linux_devices {

TrackedDevices::TrackedDevices(UsbContext usb, LookUp lookUp) : usb(std::move(usb)), lookUp(std::move(lookUp)) {}

TrackedDevices::~TrackedDevices() = default;

void TrackedDevices::Apply(const std::vector<DeviceEvent>& events) {
  // By device: whether its own last event here is its removal; if not, it is looked at again.
  std::map<std::string, bool> removedLast;
  for (const DeviceEvent& event : events) {
    if (event.usbDevice.empty()) continue;
    if (event.ofUsbDevice) {
      removedLast[event.usbDevice] = event.action == "remove";
    } else if (!removedLast.count(event.usbDevice) && devices.count(event.usbDevice)) {
      removedLast[event.usbDevice] = false;
    }
  }
  for (const auto& [syspath, removed] : removedLast) {
    if (removed) {
      devices.erase(syspath);
    } else {
      Update(syspath);
    }
  }
}

// The device as it is now: its tree follows a change of its HID devices in place; any other
// change gives it a new tree.
void TrackedDevices::Update(const std::string& syspath) {
  std::optional<SeenDevice> seen = lookUp(syspath);
  if (!seen) {
    devices.erase(syspath);
    return;
  }
  auto& tree = devices[syspath];
  if (!seen->description || (!seen->bound && !tree)) return;
  if (tree && tree->Follow(*seen->description)) return;
  tree.reset();
  tree = std::make_unique<UsbDeviceTree>(usb, std::move(*seen->description));
}

}  // namespace platform::linux_devices
