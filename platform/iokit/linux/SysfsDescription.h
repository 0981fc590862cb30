// A USB device as sysfs describes it, read through libudev: what its registry tree and its
// user clients are made of. Reading it does no I/O to the device and needs no permission.
#pragma once

#include <libudev.h>

#include <optional>
#include <string>
#include <vector>

#include "iokit/devices/DeviceTree.h"

namespace platform::linux_devices {

struct InterfaceDescription {
  std::string syspath;
  int number = 0;
  int interfaceClass = 0, subClass = 0, protocol = 0, alternateSetting = 0;
  std::vector<devices::Pipe> pipes;  // from the active configuration, pipe 1 first
  // When the kernel's HID driver holds the interface: its hidraw node and the largest feature
  // report (none when its report descriptor is malformed).
  std::string hidrawNode;
  std::optional<uint32_t> maxFeatureReportSize;

  bool operator==(const InterfaceDescription&) const = default;
};

struct DeviceDescription {
  std::string syspath;
  std::string node;  // /dev/bus/usb/BBB/DDD
  UInt16 vendorID = 0, productID = 0;
  UInt8 serialNumberIndex = 0;
  std::optional<std::u16string> serialNumber;
  int activeConfiguration = 0;  // bConfigurationValue, 0 when unconfigured
  std::vector<std::vector<UInt8>> configurations;
  std::vector<InterfaceDescription> interfaces;

  bool operator==(const DeviceDescription&) const = default;
};

// Nothing when the device is not a USB device (devtype usb_device), has gone, or its
// descriptors cannot be read; an interface whose report descriptor cannot be read has no
// largest feature report.
std::optional<DeviceDescription> Describe(udev* context, udev_device* device);

// The largest descriptors the kernel hands over.
constexpr size_t kReportDescriptorLimit = 4096;
constexpr size_t kConfigurationDescriptorLimit = 65535;

// The bytes of a sysfs file, or nothing when it cannot be read: missing, not a regular file (a
// FIFO or a device in its place is never waited on), larger than the limit, or a read that
// fails (ENODEV for a device unplugged since, EIO).
std::optional<std::vector<UInt8>> ReadSysfsFile(const std::string& path, size_t limit);

// The endpoints of an interface (alternate setting 0) in a configuration descriptor.
std::vector<devices::Pipe> PipesOf(const std::vector<UInt8>& configuration, int interfaceNumber);

}  // namespace platform::linux_devices
