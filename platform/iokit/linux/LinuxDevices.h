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
// The switches among them, as the udev rule names them: 0x10D5:0x000D, 0x10D5:0x5500 to
// 0x55FF, 0x0CF6:0x6B01.
bool IsSupportedSwitch(UInt16 vendorID, UInt16 productID);

// Starts the provider; kIOReturnSuccess, or kIOReturnError when udev or libusb cannot be used
// (a line on standard error says which). Nothing when already started.
IOReturn Start();
// Terminates every tree and stops watching; nothing when not started.
void Stop();

// Reads the monitor now rather than at the loop's next pass.
void HandleMonitorEvents();

// A USB device of a supported vendor present now, and whether its nodes can be opened.
struct FoundDevice {
  UInt16 vendorID = 0, productID = 0;
  std::vector<std::string> nodes;  // the usbfs node, then the hidraw nodes of its interfaces
  int openError = 0;               // errno of the first node that cannot be opened, 0 when all can
  std::string refusedNode;
};
// Looks at the devices present now, started or not; each node is opened and closed again.
std::vector<FoundDevice> Survey();
// What the survey found of the supported switches, for the person: one line each, with its
// nodes and whether it can be opened, or one line saying that none was found.
std::string DeviceListing();

}  // namespace platform::linux_devices
