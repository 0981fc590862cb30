/*
 * Builds the registry tree shared by the simulated switches and logs their transfers. The
 * constructor links a USB device, its interfaces and a HID device by address; attaching,
 * terminating and messages then all go through the USB device as the root.
 */
#include "iokit/devices/SimulatedSwitch.h"

#include <iomanip>

#include "iokit/IOHIDLib.h"
#include "iokit/IOUSBLib.h"

namespace platform::devices {

std::ostream& operator<<(std::ostream& out, const Transfer& transfer) {
  out << "{" << transfer.target << ", [";
  // std::hex stays set on the stream, so the flags are put back before the tick is printed.
  auto flags = out.flags();
  for (size_t i = 0; i < transfer.bytes.size(); ++i)
    out << (i ? " " : "") << std::hex << std::setw(2) << std::setfill('0') << int{transfer.bytes[i]};
  out.flags(flags);
  return out << "], tick " << transfer.Tick() << "}";
}

// The first interface is the HID interface that holds the HID device; those after it are the vendor's.
SimulatedSwitch::SimulatedSwitch(UInt16 vendorID, UInt16 productID, size_t interfaceCount)
    : interfaces(interfaceCount) {
  usbDevice.className = kIOUSBDeviceClassName;
  usbDevice.properties = {{kUSBVendorID, int64_t{vendorID}}, {kUSBProductID, int64_t{productID}}};
  for (size_t index = 0; index < interfaces.size(); ++index) {
    Entry& interface = interfaces[index];
    interface.className = kIOUSBInterfaceClassName;
    interface.properties = {
        {kUSBInterfaceNumber, static_cast<int64_t>(index)},
        {kUSBInterfaceClass, int64_t{InterfaceClass(index)}},
        {kUSBInterfaceSubClass, int64_t{0}},
        {kUSBInterfaceProtocol, int64_t{0}},
        {kUSBAlternateSetting, int64_t{0}},
    };
    // Points into the vector, which must keep its size from here on or the children would dangle.
    usbDevice.children.push_back(&interface);
  }
  // Sits below the first interface, or directly below the USB device when there are no interfaces.
  hidDevice.className = kIOHIDDeviceKey;
  hidDevice.properties = {{kIOHIDVendorIDKey, int64_t{vendorID}}, {kIOHIDProductIDKey, int64_t{productID}}};
  (interfaces.empty() ? usbDevice : interfaces.front()).children.push_back(&hidDevice);
}

// The entries must leave the registry before they are destroyed; for a switch already unplugged
// this does nothing.
SimulatedSwitch::~SimulatedSwitch() { Terminate(); }

void SimulatedSwitch::Attach() { devices::Attach(usbDevice); }

void SimulatedSwitch::Terminate() { devices::Terminate(usbDevice); }

bool SimulatedSwitch::IsAttached() const { return devices::IsAttached(usbDevice); }

void SimulatedSwitch::Message(natural_t type, void* argument) { devices::Message(usbDevice, type, argument); }

UInt8 SimulatedSwitch::InterfaceClass(size_t index) {
  constexpr UInt8 kHIDClass = 3, kVendorClass = 0xFF;
  return index == 0 ? kHIDClass : kVendorClass;
}

// Takes the bytes by value, so the log owns its copy and the caller's report is untouched.
void SimulatedSwitch::Record(std::vector<Transfer>& log, UInt32 target, std::vector<UInt8> bytes) {
  log.push_back({target, std::move(bytes), clock::Now()});
}

}  // namespace platform::devices
