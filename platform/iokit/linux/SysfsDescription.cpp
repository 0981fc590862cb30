/*
 * Builds a device description from udev attributes and the raw descriptors file in sysfs. The
 * identifiers and a complete device descriptor are required; other values fall back to zero or
 * stay empty. The descriptors are cut into configurations, the one matching the active value
 * supplies each interface's pipes, and udev's child devices supply the interfaces and their hidraw
 * nodes. File reads are bounded, and one that fails midway yields nothing rather than a partial
 * result.
 */
#include "iokit/linux/SysfsDescription.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "iokit/IOUSBLib.h"
#include "iokit/linux/ReportDescriptor.h"

namespace platform::linux_devices {
namespace {

constexpr UInt8 kInterfaceType = 4, kEndpointType = 5;
constexpr size_t kDeviceDescriptorLength = 18;
// The kernel keeps at most eight configurations of a device.
constexpr size_t kDescriptorsLimit = kDeviceDescriptorLength + 8 * kConfigurationDescriptorLimit;

struct EnumerateDeleter {
  void operator()(udev_enumerate* enumerate) const { udev_enumerate_unref(enumerate); }
};
struct DeviceDeleter {
  void operator()(udev_device* device) const { udev_device_unref(device); }
};
using Device = std::unique_ptr<udev_device, DeviceDeleter>;

// The attribute as a number in the given base, or nothing when it is missing or does not start
// with one. Sysfs writes identifiers in hexadecimal without a prefix, so the caller must name the
// base: "0cf6" in base 16 is 0x0CF6. Text after the number is ignored.
std::optional<long> Number(udev_device* device, const char* attribute, int base) {
  const char* text = udev_device_get_sysattr_value(device, attribute);
  if (!text) return std::nullopt;
  char* end = nullptr;
  long value = std::strtol(text, &end, base);
  if (end == text) return std::nullopt;
  return value;
}

// UTF-8 as the kernel writes the serial number, to UTF-16; nothing when it is not valid.
std::optional<std::u16string> Utf16(const std::string& text) {
  std::u16string units;
  for (size_t at = 0; at < text.size();) {
    auto byte = static_cast<unsigned char>(text[at]);
    // The lead byte tells the length of the sequence: 0xC3 shifted by 5 is 6, so two bytes. A
    // continuation byte such as 0x80 fits no case, gets 0 and is refused.
    size_t length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return std::nullopt;
    // The mask strips the length bits. For 0xC3 0xA9 it is 0x1F and leaves 3; the next byte adds
    // its low six bits, which gives 0xE9.
    char32_t point = length == 1 ? byte : byte & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
      auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      point = point << 6 | (next & 0x3F);
    }
    at += length;
    if (point >= 0x10000) {
      // Points above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
      // bits give 0xD83D and whose lower ten give 0xDE00.
      point -= 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(point));
    }
  }
  return units;
}

// The device descriptor, then every configuration descriptor whole.
std::vector<std::vector<UInt8>> Configurations(const std::vector<UInt8>& descriptors) {
  std::vector<std::vector<UInt8>> configurations;
  size_t at = kDeviceDescriptorLength;
  while (at + 4 <= descriptors.size()) {
    // Bytes 2 and 3 hold the length of the configuration with all its interfaces and endpoints,
    // low byte first: 0x29 0x00 is 41 bytes.
    size_t total = descriptors[at + 2] | descriptors[at + 3] << 8;
    // A length of 0 would keep the loop in place for ever. A configuration that runs past the end
    // is dropped, and what was cut before it is kept.
    if (total < 4 || at + total > descriptors.size()) break;
    configurations.emplace_back(descriptors.begin() + static_cast<long>(at),
                                descriptors.begin() + static_cast<long>(at + total));
    at += total;
  }
  return configurations;
}

// The devices of a subsystem below the parent. The parent match takes in the parent itself and the
// whole subtree, not just direct children, so callers must sort out what they do not want.
std::vector<Device> Children(udev* context, udev_device* parent, const char* subsystem) {
  std::unique_ptr<udev_enumerate, EnumerateDeleter> enumerate(udev_enumerate_new(context));
  std::vector<Device> children;
  if (!enumerate) return children;
  udev_enumerate_add_match_parent(enumerate.get(), parent);
  udev_enumerate_add_match_subsystem(enumerate.get(), subsystem);
  udev_enumerate_scan_devices(enumerate.get());
  udev_list_entry* entry;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    Device child(udev_device_new_from_syspath(context, udev_list_entry_get_name(entry)));
    // A device that went away between the scan and this look-up gives null and is left out.
    if (child) children.push_back(std::move(child));
  }
  return children;
}

// The hidraw node below the interface and the report descriptor of its HID device.
void DescribeHID(udev* context, udev_device* interface, InterfaceDescription& description) {
  for (auto& hidraw : Children(context, interface, "hidraw")) {
    const char* node = udev_device_get_devnode(hidraw.get());
    // This parent belongs to the hidraw device and is not released here; it must not be used after
    // that device is gone.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw.get(), "hid", nullptr);
    if (!node || !hid) continue;
    description.hidrawNode = node;
    auto report = ReadSysfsFile(std::string(udev_device_get_syspath(hid)) + "/report_descriptor", kReportDescriptorLimit);
    if (report) description.maxFeatureReportSize = MaxFeatureReportSize(report->data(), report->size());
    return;
  }
}

}  // namespace

std::optional<std::vector<UInt8>> ReadSysfsFile(const std::string& path, size_t limit) {
  // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer before fstat could
  // refuse it.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<UInt8>> bytes;
  struct stat status;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    bytes.emplace();
    UInt8 chunk[4096];
    // One byte more than the limit tells a file that is too large.
    while (bytes && bytes->size() <= limit) {
      // The loop condition keeps the requested size at 1 or more, so a count of 0 means the end of
      // the file. With a limit of 4096, the first read asks for 4096 bytes and the next for a
      // single one.
      ssize_t count = read(fd, chunk, std::min(sizeof chunk, limit + 1 - bytes->size()));
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) bytes.reset();
      if (count <= 0) break;
      bytes->insert(bytes->end(), chunk, chunk + count);
    }
    if (bytes && bytes->size() > limit) bytes.reset();
  }
  close(fd);
  return bytes;
}

std::vector<devices::Pipe> PipesOf(const std::vector<UInt8>& configuration, int interfaceNumber) {
  std::vector<devices::Pipe> pipes;
  bool inside = false;
  // Each descriptor starts with its own length. A length below 2 could not cover its type byte,
  // and 0 would never advance, so either ends the walk.
  for (size_t at = 0; at + 2 <= configuration.size() && configuration[at] >= 2; at += configuration[at]) {
    UInt8 length = configuration[at], type = configuration[at + 1];
    if (at + length > configuration.size()) break;
    if (type == kInterfaceType && length >= 9) {
      // Endpoints follow the interface descriptor they belong to. Another interface, or another
      // alternate setting of this one, switches collecting off until a match comes again.
      inside = configuration[at + 2] == interfaceNumber && configuration[at + 3] == 0;
    } else if (type == kEndpointType && length >= 7 && inside) {
      // Bit 7 of the address is the direction and the low four bits are the number: 0x81 is
      // endpoint 1, in. The order of the descriptors becomes the order of the pipes, which pipe
      // references count on.
      UInt8 address = configuration[at + 2];
      pipes.push_back({static_cast<UInt8>(address & 0x80 ? kUSBIn : kUSBOut), static_cast<UInt8>(address & 0x0F),
                       static_cast<UInt8>(configuration[at + 3] & 0x03),
                       static_cast<UInt16>(configuration[at + 4] | configuration[at + 5] << 8), configuration[at + 6]});
    }
  }
  return pipes;
}

std::optional<DeviceDescription> Describe(udev* context, udev_device* device) {
  const char* devtype = udev_device_get_devtype(device);
  const char* node = udev_device_get_devnode(device);
  if (!devtype || std::string(devtype) != "usb_device" || !node) return std::nullopt;
  DeviceDescription description;
  description.syspath = udev_device_get_syspath(device);
  description.node = node;
  auto vendor = Number(device, "idVendor", 16), product = Number(device, "idProduct", 16);
  if (!vendor || !product) return std::nullopt;
  description.vendorID = static_cast<UInt16>(*vendor);
  description.productID = static_cast<UInt16>(*product);
  auto descriptors = ReadSysfsFile(description.syspath + "/descriptors", kDescriptorsLimit);
  // The length must be checked before byte 16, the index of the serial number string, is read.
  if (!descriptors || descriptors->size() < kDeviceDescriptorLength) return std::nullopt;
  description.serialNumberIndex = (*descriptors)[16];
  description.configurations = Configurations(*descriptors);
  if (const char* serial = udev_device_get_sysattr_value(device, "serial")) description.serialNumber = Utf16(serial);
  // A missing or empty value reads as 0, the mark of an unconfigured device.
  description.activeConfiguration = static_cast<int>(Number(device, "bConfigurationValue", 10).value_or(0));
  const std::vector<UInt8>* active = nullptr;
  for (const auto& configuration : description.configurations) {
    // Byte 5 is the configuration's value. The size test is needed because a configuration as
    // short as 4 bytes is accepted above. The pointer stays good because the list is not changed
    // again.
    if (configuration.size() > 5 && configuration[5] == description.activeConfiguration) active = &configuration;
  }
  for (auto& interface : Children(context, device, "usb")) {
    const char* type = udev_device_get_devtype(interface.get());
    // The search also returns the USB device itself, which is of the same subsystem; only its
    // interfaces are wanted.
    if (!type || std::string(type) != "usb_interface") continue;
    InterfaceDescription entry;
    entry.syspath = udev_device_get_syspath(interface.get());
    entry.number = static_cast<int>(Number(interface.get(), "bInterfaceNumber", 16).value_or(0));
    entry.interfaceClass = static_cast<int>(Number(interface.get(), "bInterfaceClass", 16).value_or(0));
    entry.subClass = static_cast<int>(Number(interface.get(), "bInterfaceSubClass", 16).value_or(0));
    entry.protocol = static_cast<int>(Number(interface.get(), "bInterfaceProtocol", 16).value_or(0));
    entry.alternateSetting = static_cast<int>(Number(interface.get(), "bAlternateSetting", 10).value_or(0));
    if (active) entry.pipes = PipesOf(*active, entry.number);
    DescribeHID(context, interface.get(), entry);
    description.interfaces.push_back(std::move(entry));
  }
  // Udev's order is not that of the interface numbers. A fixed order lets two descriptions of the
  // same device compare equal and be matched index by index when the tree follows a change.
  std::sort(description.interfaces.begin(), description.interfaces.end(),
            [](const auto& a, const auto& b) { return a.number < b.number; });
  return description;
}

}  // namespace platform::linux_devices
