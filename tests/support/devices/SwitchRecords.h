// Device records over simulated switches, filled the way discovery and attachment fill
// them: the registry entry and the device interface of the switch.
#pragma once

#include "iokit/devices/SimulatedHIDSwitch.h"
#include "iokit/devices/SimulatedUSBSwitch.h"
#include "kvm/KVMInfo.h"

// The one registry entry of the class whose two ID properties hold the values.
io_service_t MatchService(const char* className, const char* vendorKey, int vendorID, const char* productKey,
                          int productID);

// The switch, plugged in, with its HID device interface in hidDevice.
DEVICE_DATA HIDRecord(platform::devices::SimulatedSwitch& hidSwitch);
// The switch, plugged in, with its USB device interface in usbDevice.
DEVICE_DATA USBRecord(platform::devices::SimulatedSwitch& usbSwitch);

// Gives back what the record holds: interfaces and registry entries.
void ReleaseRecord(DEVICE_DATA& device);
