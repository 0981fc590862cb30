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
#include <map>
#include <memory>
#include <set>

#include "carbon/EventLoop.h"
#include "iokit/linux/UsbDeviceTree.h"

namespace platform::linux_devices {
namespace {

constexpr UInt16 kSupportedVendors[] = {0x10D5, 0x0CF6};

struct SwitchRange {
  UInt16 vendorID, firstProductID, lastProductID;
};
constexpr SwitchRange kSupportedSwitches[] = {{0x10D5, 0x000D, 0x000D}, {0x10D5, 0x5500, 0x55FF}, {0x0CF6, 0x6B01, 0x6B01}};

struct Provider {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
  UsbContext usb;
  // Every USB device of a supported vendor by its sysfs path; attached once the kernel has
  // bound it (its interfaces are there), with a tree while attached.
  std::map<std::string, std::unique_ptr<UsbDeviceTree>> devices;
};

Provider* provider = nullptr;

struct DeviceDeleter {
  void operator()(udev_device* device) const { udev_device_unref(device); }
};
using Device = std::unique_ptr<udev_device, DeviceDeleter>;

std::string Text(const char* text) { return text ? text : ""; }

// The USB device (devtype usb_device) a device belongs to, itself included.
udev_device* UsbDeviceOf(udev_device* device) {
  if (Text(udev_device_get_devtype(device)) == "usb_device") return device;
  return udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
}

bool IsBound(udev_device* device) { return udev_device_get_driver(device) != nullptr; }

// Describes the device again and brings its tree up to date: the HID devices of its
// interfaces come and go in place; any other change gives the device a new tree.
void Refresh(udev_device* device) {
  auto description = Describe(provider->context, device);
  auto found = provider->devices.find(Text(udev_device_get_syspath(device)));
  if (!description || found == provider->devices.end()) return;
  auto& tree = found->second;
  if (tree && tree->Follow(*description)) return;
  tree.reset();
  tree = std::make_unique<UsbDeviceTree>(provider->usb, std::move(*description));
}

void Track(udev_device* device) {
  const char* vendor = udev_device_get_sysattr_value(device, "idVendor");
  if (!vendor || !IsSupportedVendor(static_cast<UInt16>(std::strtoul(vendor, nullptr, 16)))) return;
  provider->devices.try_emplace(Text(udev_device_get_syspath(device)));
  if (IsBound(device)) Refresh(device);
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
    Device device(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
    if (device) visit(device.get());
  }
  udev_enumerate_unref(enumerate);
}

void Enumerate() { ForEachUsbDevice(provider->context, Track); }

// One event: a USB device arrives (add), is ready (bind) or goes (remove). A change below a
// device that is there (an interface bound or unbound, a hidraw node made or removed) gives
// the device whose tree is to be refreshed once the events at hand have all been read.
std::string Handle(udev_device* device) {
  std::string action = Text(udev_device_get_action(device));
  bool isUsbDevice = Text(udev_device_get_devtype(device)) == "usb_device";
  if (isUsbDevice && action == "remove") {
    provider->devices.erase(Text(udev_device_get_syspath(device)));
    return {};
  }
  if (isUsbDevice && action == "add") {
    Track(device);
    return {};
  }
  udev_device* usbDevice = UsbDeviceOf(device);
  if (!usbDevice) return {};
  auto found = provider->devices.find(Text(udev_device_get_syspath(usbDevice)));
  if (found == provider->devices.end()) return {};
  bool ready = isUsbDevice ? action == "bind" : found->second != nullptr;
  return ready ? found->first : std::string();
}

// Without udevd the kernel's own events are the only ones; with it, its events come after
// its rules have given the device nodes their permissions.
udev_monitor* NewMonitor(udev* context) {
  const char* source = access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, source);
  if (!monitor) return nullptr;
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
      if (device.openError == EACCES || device.openError == EPERM)
        listing += "; the udev rule 70-orrendel.rules is not installed, see README, \"Real switches on Linux\"";
      listing += ")\n";
    }
  }
  return listing.empty() ? "No supported switch found.\n" : listing;
}

void HandleMonitorEvents() {
  if (!provider) return;
  std::set<std::string> changed;
  while (udev_device* event = udev_monitor_receive_device(provider->monitor)) {
    if (std::string syspath = Handle(event); !syspath.empty()) changed.insert(syspath);
    udev_device_unref(event);
  }
  // A device removed meanwhile is no longer tracked.
  for (const std::string& syspath : changed) {
    if (!provider->devices.count(syspath)) continue;
    Device current(udev_device_new_from_syspath(provider->context, syspath.c_str()));
    if (current) Refresh(current.get());
  }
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
    survey.nodes.push_back(description->node);
    for (const auto& interface : description->interfaces)
      if (!interface.hidrawNode.empty()) survey.nodes.push_back(interface.hidrawNode);
    for (const std::string& node : survey.nodes) {
      int fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
      if (fd >= 0) {
        close(fd);
        continue;
      }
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
  provider = starting.release();
  Enumerate();
  carbon::WatchDescriptor(udev_monitor_get_fd(provider->monitor), HandleMonitorEvents);
  return kIOReturnSuccess;
}

void Stop() {
  if (!provider) return;
  carbon::StopWatchingDescriptor(udev_monitor_get_fd(provider->monitor));
  provider->devices.clear();
  provider->usb.reset();
  udev_monitor_unref(provider->monitor);
  udev_unref(provider->context);
  delete provider;
  provider = nullptr;
}

}  // namespace platform::linux_devices
