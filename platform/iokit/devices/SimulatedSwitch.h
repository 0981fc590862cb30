// What the simulated switches share: a USB device entry, its interfaces and the "IOHIDDevice"
// entry under the first interface; plugging in and out; the record of what reached the switch.
#pragma once

#include <cstddef>
#include <ostream>
#include <vector>

#include "iokit/devices/DeviceTree.h"
#include "system/Clock.h"

namespace platform::devices {

// One transfer that reached a switch: its report ID (HID) or pipe index (USB; 0 for the
// default pipe), its bytes and the platform time of its arrival.
struct Transfer {
  UInt32 target;
  std::vector<UInt8> bytes;
  clock::Time time;

  // The arrival in ticks (1/60 second) of the platform clock.
  clock::Time Tick() const { return time / clock::kPerTick; }
  bool operator==(const Transfer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Transfer& transfer);

class SimulatedSwitch {
 public:
  SimulatedSwitch(const SimulatedSwitch&) = delete;
  SimulatedSwitch& operator=(const SimulatedSwitch&) = delete;
  virtual ~SimulatedSwitch();  // unplugs a switch still plugged in

  // Plugging in and out, at any moment; nothing when already so. A switch plugged in again
  // keeps its state and its record.
  void Attach();
  void Terminate();
  bool IsAttached() const;
  // Sends a general-interest message about every entry of the plugged-in switch.
  void Message(natural_t type, void* argument = nullptr);

  // The entries: their properties enter the registry as they are at Attach; the entries
  // are the fault objects of the IOKit calls on them (platform::faults::Inject).
  Entry& USBDeviceEntry() { return usbDevice; }
  Entry& InterfaceEntry(size_t index = 0) { return interfaces.at(index); }
  Entry& HIDDeviceEntry() { return hidDevice; }
  Properties& USBProperties() { return usbDevice.properties; }
  Properties& HIDProperties() { return hidDevice.properties; }

  // Everything written to the switch, in order of arrival: HID reports, or pipe messages.
  const std::vector<Transfer>& Received() const { return received; }
  // Empties the records of what reached the switch, so that a long run keeps them small.
  virtual void ForgetTransfers() { received.clear(); }

 protected:
  SimulatedSwitch(UInt16 vendorID, UInt16 productID, size_t interfaceCount);

  // The class of the interface of the index, as its descriptor and its entry give it.
  static UInt8 InterfaceClass(size_t index);
  void Record(std::vector<Transfer>& log, UInt32 target, std::vector<UInt8> bytes);

  Entry usbDevice;
  std::vector<Entry> interfaces;
  Entry hidDevice;
  std::vector<Transfer> received;
};

}  // namespace platform::devices
