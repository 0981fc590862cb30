// How the system's failures become the platform's statuses.
#pragma once

#include <functional>
#include <string>

#include "iokit/IOTypes.h"

namespace platform::linux_devices {

// An errno value of an operation on the device node `node`. No permission gives
// kIOReturnNotPrivileged and, once per node, a line on standard error naming the node and the
// missing udev rule (while the login session is inactive, once more: access withheld by design); a device that went away kIOReturnNoDevice; a timeout kIOReturnTimeout.
IOReturn StatusOfErrno(int error, const std::string& node);
// The same for a libusb error code.
IOReturn StatusOfLibusb(int error, const std::string& node);

// Calls the observer with the node each time that line is written, on the thread that met
// the refusal (a provider's own thread too), so a front end can tell the person what to do.
void OnNoPermission(std::function<void(const std::string& node)> observer);

}  // namespace platform::linux_devices
