// The host's i2c devices followed with udev: a monitor's bus comes with its graphics card's
// connector, a USB bridge or a docking station, and goes with them. The switch's own udev
// monitor (iokit/linux) is left alone: this one hears only the "i2c-dev" subsystem.
#pragma once

#include <functional>

namespace platform::displays {

// Calls `changed` on the main thread when i2c-dev devices came or went (the events read
// together count once). False when udev gives no monitor (the change is then not heard).
// Main thread, once.
bool FollowI2cDevices(std::function<void()> changed);

}  // namespace platform::displays
