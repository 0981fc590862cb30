/*
 * Watches the USB devices through udev and hands their arrivals, changes and removals to one
 * TrackedDevices object. Start sets up the monitor and libusb, applies the devices already present
 * as if just added, then lets the event loop call HandleMonitorEvents whenever the monitor has
 * something to read. These functions and Stop share the single global provider without a lock.
 * Survey and DeviceListing do not use it: they make their own udev context and try the device
 * nodes directly, so they work without Start.
 */
#include "iokit/linux/LinuxDevices.h"

#include <fcntl.h>
#include <libudev.h>
#include <libusb.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "carbon/EventLoop.h"
#include "iokit/linux/TrackedDevices.h"

namespace platform::linux_devices {
namespace {

constexpr UInt16 kSupportedVendors[] = {0x10D5, 0x0CF6};

// Both ends of a range are included, so 0x5500 to 0x55FF covers 256 products. The vendor check is
// wider than this one: Seen and Survey go by vendor alone, and DeviceListing then narrows the
// result to these ranges.
struct SwitchRange {
  UInt16 vendorID, firstProductID, lastProductID;
};
constexpr SwitchRange kSupportedSwitches[] = {{0x10D5, 0x000D, 0x000D}, {0x10D5, 0x5500, 0x55FF}, {0x0CF6, 0x6B01, 0x6B01}};

// The two udev pointers are not released by this struct; Stop and the failure paths of Start do
// that.
struct Provider {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  UsbContext usb;
  std::unique_ptr<TrackedDevices> devices;
};

Provider* provider = nullptr;

struct DeviceDeleter {
  void operator()(udev_device* device) const { udev_device_unref(device); }
};
using Device = std::unique_ptr<udev_device, DeviceDeleter>;

// udev returns null for an absent value, and a std::string must not be built from null.
std::string Text(const char* text) { return text ? text : ""; }

// The USB device (devtype usb_device) a device belongs to, itself included.
udev_device* UsbDeviceOf(udev_device* device) {
  // The parent search starts above the device, so the device itself is tested first. A parent
  // found belongs to its child and must not be unreferenced.
  if (Text(udev_device_get_devtype(device)) == "usb_device") return device;
  return udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
}

// The USB device at the path as sysfs shows it now, when it is of a supported vendor.
std::optional<SeenDevice> Seen(udev* context, const std::string& syspath) {
  Device device(udev_device_new_from_syspath(context, syspath.c_str()));
  // The device may have gone since its event was queued, which counts as not seen.
  if (!device) return std::nullopt;
  const char* vendor = udev_device_get_sysattr_value(device.get(), "idVendor");
  // sysfs gives the ID as hexadecimal text without a prefix: "0cf6" is read as 0x0CF6.
  if (!vendor || !IsSupportedVendor(static_cast<UInt16>(std::strtoul(vendor, nullptr, 16)))) return std::nullopt;
  return SeenDevice{udev_device_get_driver(device.get()) != nullptr, Describe(context, device.get())};
}

// Every USB device present now, in udev's order.
void ForEachUsbDevice(udev* context, const std::function<void(udev_device*)>& visit) {
  udev_enumerate* enumerate = udev_enumerate_new(context);
  if (!enumerate) return;
  udev_enumerate_add_match_subsystem(enumerate, "usb");
  udev_enumerate_add_match_property(enumerate, "DEVTYPE", "usb_device");
  udev_enumerate_scan_devices(enumerate);
  udev_list_entry* entry;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
    // A device unplugged since the scan gives null and is skipped. The pointer passed to visit is
    // valid only during that call.
    Device device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
    if (device) visit(device.get());
  }
  udev_enumerate_unref(enumerate);
}

// The devices present at start, as if each had just been added.
void Enumerate() {
  std::vector<DeviceEvent> present;
  ForEachUsbDevice(provider->context, [&](udev_device* device) {
    // The true marks the event as the USB device's own, as EventOf does when the device is not
    // merely a parent.
    present.push_back({"add", Text(udev_device_get_syspath(device)), true});
  });
  provider->devices->Apply(present);
}

// An event of the monitor: a USB device arrives (add), is ready (bind) or goes (remove), or
// something below it changes (an interface bound or unbound, a hidraw node made or removed).
DeviceEvent EventOf(udev_device* device) {
  udev_device* usbDevice = UsbDeviceOf(device);
  // The path is empty when no USB device lies above, as with a hidraw node of a Bluetooth device.
  return {Text(udev_device_get_action(device)), usbDevice ? Text(udev_device_get_syspath(usbDevice)) : "",
          usbDevice == device};
}

// Without udevd the kernel's own events are the only ones; with it, its events come after
// its rules have given the device nodes their permissions.
udev_monitor* NewMonitor(udev* context) {
  const char* source = access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, source);
  if (!monitor) return nullptr;
  // The filters go in before receiving is enabled, so events of other subsystems do not get queued
  // first. An event passes when it matches either subsystem.
  for (const char* subsystem : {"usb", "hidraw"}) udev_monitor_filter_add_match_subsystem_devtype(monitor, subsystem, nullptr);
  if (udev_monitor_enable_receiving(monitor) < 0) {
    udev_monitor_unref(monitor);
    return nullptr;
  }
  return monitor;
}

}  // namespace

bool IsSupportedVendor(UInt16 vendorID) {
  for (UInt16 vendor : kSupportedVendors) {
    if (vendor == vendorID) return true;
  }
  return false;
}

bool IsSupportedSwitch(UInt16 vendorID, UInt16 productID) {
  for (const SwitchRange& range : kSupportedSwitches) {
    if (range.vendorID == vendorID && productID >= range.firstProductID && productID <= range.lastProductID) return true;
  }
  return false;
}

std::string DeviceListing() {
  std::string listing;
  for (const FoundDevice& device : Survey()) {
    if (!IsSupportedSwitch(device.vendorID, device.productID)) continue;
    char ids[32];
    std::snprintf(ids, sizeof ids, "0x%04X:0x%04X", device.vendorID, device.productID);
    std::string nodes;
    for (const std::string& node : device.nodes) nodes += (nodes.empty() ? "" : ", ") + node;
    listing += std::string(ids) + " on " + nodes + ": ";
    if (device.openError == 0) {
      listing += "can be opened\n";
    } else {
      listing += "cannot be opened (" + device.refusedNode + ": " + std::strerror(device.openError);
      // The rule hint is added for permission errors alone; a busy or vanished node gets just the
      // system's message.
      if (device.openError == EACCES || device.openError == EPERM)
        listing += "; the udev rule 70-orrendel.rules is not installed, see README, \"Real switches on Linux\"";
      listing += ")\n";
    }
  }
  return listing.empty() ? "No supported switch found.\n" : listing;
}

void HandleMonitorEvents() {
  if (!provider) return;
  std::vector<DeviceEvent> events;
  // Empties the queue before applying anything, so the events one plug-in causes can be handled as
  // one batch. EventOf has copied the strings it needs by the time the event is released.
  while (udev_device* event = udev_monitor_receive_device(provider->monitor)) {
    events.push_back(EventOf(event));
    udev_device_unref(event);
  }
  provider->devices->Apply(events);
}

std::vector<FoundDevice> Survey() {
  std::vector<FoundDevice> found;
  udev* context = udev_new();
  if (!context) return found;
  ForEachUsbDevice(context, [&](udev_device* device) {
    auto description = Describe(context, device);
    if (!description || !IsSupportedVendor(description->vendorID)) return;
    FoundDevice& survey = found.emplace_back();
    survey.vendorID = description->vendorID;
    survey.productID = description->productID;
    // The USB node comes first and the hidraw nodes after it, which is also the order in which
    // they are tried.
    survey.nodes.push_back(description->node);
    for (const auto& interface : description->interfaces)
      if (!interface.hidrawNode.empty()) survey.nodes.push_back(interface.hidrawNode);
    for (const std::string& node : survey.nodes) {
      int fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
      if (fd >= 0) {
        close(fd);
        continue;
      }
      // errno is saved at once, before another call can change it. Stopping at the first refusal
      // keeps the error and the node name a matching pair.
      survey.openError = errno;
      survey.refusedNode = node;
      break;
    }
  });
  udev_unref(context);
  return found;
}

IOReturn Start() {
  if (provider) return kIOReturnSuccess;
  auto starting = std::make_unique<Provider>();
  starting->context = udev_new();
  if (starting->context) starting->monitor = NewMonitor(starting->context);
  // A null monitor covers both failures, with or without a context, so the context is released
  // only if it exists.
  if (!starting->monitor) {
    std::fprintf(stderr, "IOKit: cannot watch the USB devices with udev\n");
    if (starting->context) udev_unref(starting->context);
    return kIOReturnError;
  }
  // Devices are found through udev; libusb only talks to them, with no thread of its own.
  libusb_set_option(nullptr, LIBUSB_OPTION_NO_DEVICE_DISCOVERY);
  starting->usb = StartLibusb();
  if (!starting->usb) {
    std::fprintf(stderr, "IOKit: cannot use libusb\n");
    udev_monitor_unref(starting->monitor);
    udev_unref(starting->context);
    return kIOReturnError;
  }
  // The callback keeps the bare context pointer, so the context must outlive the tracked devices.
  starting->devices = std::make_unique<TrackedDevices>(
      starting->usb, [context = starting->context](const std::string& syspath) { return Seen(context, syspath); });
  // Must precede Enumerate, which reads the global. The monitor is already receiving, so a device
  // plugged in during the enumeration is not missed, though it may turn up both there and as a
  // queued event.
  provider = starting.release();
  Enumerate();
  carbon::WatchDescriptor(udev_monitor_get_fd(provider->monitor), HandleMonitorEvents);
  return kIOReturnSuccess;
}

void Stop() {
  if (!provider) return;
  // The descriptor belongs to the monitor, so the event loop lets go of it while it is still open.
  // The tracked devices then go before the libusb context and the udev context they were given.
  carbon::StopWatchingDescriptor(udev_monitor_get_fd(provider->monitor));
  provider->devices.reset();
  provider->usb.reset();
  udev_monitor_unref(provider->monitor);
  udev_unref(provider->context);
  delete provider;
  provider = nullptr;
}

}  // namespace platform::linux_devices
