// The provider of the host's real USB devices: at start every present USB device of a
// supported vendor enters the registry, and afterwards a udev monitor, watched by the event
// loop, brings arrivals and removals. Everything runs on the main thread.
#pragma once

#include <string>
#include <vector>

#include "iokit/IOTypes.h"

namespace platform::linux_devices {

// The vendors whose devices are offered: 0x10D5 and 0x0CF6.
bool IsSupportedVendor(UInt16 vendorID);

// Starts the provider; kIOReturnSuccess, or kIOReturnError when udev or libusb cannot be used
// (a line on standard error says which). Nothing when already started.
IOReturn Start();
// Terminates every tree and stops watching; nothing when not started.
void Stop();

// Reads the monitor now rather than at the loop's next pass.
void HandleMonitorEvents();

}  // namespace platform::linux_devices
