#include "displays/I2cDevices.h"

#include <libudev.h>
#include <unistd.h>

#include <utility>

#include "carbon/EventLoop.h"

namespace platform::displays {

bool FollowI2cDevices(std::function<void()> changed) {
  static udev* context = nullptr;  // to the end of the process, as the loop watches its descriptor
  static udev_monitor* monitor = nullptr;
  if (monitor) return true;
  context = udev_new();
  if (!context) return false;
  // Without udevd the kernel's own events are the only ones; with it, its events come after
  // its rules have given the nodes their permissions.
  monitor = udev_monitor_new_from_netlink(context, access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel");
  if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "i2c-dev", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor) < 0) {
    if (monitor) udev_monitor_unref(monitor);
    monitor = nullptr;
    udev_unref(context);
    context = nullptr;
    return false;
  }
  carbon::WatchDescriptor(udev_monitor_get_fd(monitor), [changed = std::move(changed)] {
    bool any = false;
    while (udev_device* event = udev_monitor_receive_device(monitor)) {
      any = true;
      udev_device_unref(event);
    }
    if (any) changed();
  });
  return true;
}

}  // namespace platform::displays
