/*
 * Builds the registry entries of one USB device from its description and keeps them in step with
 * it. The constructor fills the device entry, the interface entries and, through DescribeHID, the
 * HID entries, and attaches the tree last. Follow later swaps HID entries in place, matching
 * interfaces by index between the old and new descriptions. The destructor terminates the tree
 * while the members its entries point at still exist.
 */
#include "iokit/linux/UsbDeviceTree.h"

#include <algorithm>

#include "iokit/IOHIDLib.h"
#include "iokit/IOUSBLib.h"

namespace platform::linux_devices {

// The usb member is built from the members description and calls, so both must stay declared
// before it; the parameter has been moved from by then.
UsbDeviceTree::UsbDeviceTree(UsbContext context, DeviceDescription described)
    : description(std::move(described)), usb(std::move(context), description, calls) {
  usbDevice.className = kIOUSBDeviceClassName;
  usbDevice.properties = {{kUSBVendorID, int64_t{description.vendorID}},
                          {kUSBProductID, int64_t{description.productID}}};
  usbDevice.userClient = static_cast<devices::USBDevice*>(&usb);
  for (const InterfaceDescription& described : description.interfaces) {
    Interface& interface = interfaces.emplace_back();
    interface.entry.className = kIOUSBInterfaceClassName;
    interface.entry.properties = {
        {kUSBInterfaceNumber, int64_t{described.number}},
        {kUSBInterfaceClass, int64_t{described.interfaceClass}},
        {kUSBInterfaceSubClass, int64_t{described.subClass}},
        {kUSBInterfaceProtocol, int64_t{described.protocol}},
        {kUSBAlternateSetting, int64_t{described.alternateSetting}},
    };
    interface.pipes = std::make_unique<UsbfsInterface>(usb, described);
    interface.entry.userClient = static_cast<devices::USBInterface*>(interface.pipes.get());
    DescribeHID(interface, described);
    usbDevice.children.push_back(&interface.entry);
  }
  devices::Attach(usbDevice);
}

UsbDeviceTree::~UsbDeviceTree() { devices::Terminate(usbDevice); }

// The interface's HID device entry as the description gives it; it is not in the tree yet.
void UsbDeviceTree::DescribeHID(Interface& interface, const InterfaceDescription& described) {
  // Cleared first, so an interface without a hidraw node is claimed through usbfs at its next
  // open.
  interface.pipes->SetHID(nullptr);
  interface.hid = nullptr;
  if (described.hidrawNode.empty()) return;
  HidrawDevice& hid = hidraws.emplace_back(described.hidrawNode, calls);
  interface.hid = &hid;
  // The entry is reused when a driver binds again; starting afresh keeps a former serial number or
  // report size from lingering.
  interface.hidEntry = devices::Entry{};
  interface.hidEntry.className = kIOHIDDeviceKey;
  interface.hidEntry.properties = {{kIOHIDVendorIDKey, int64_t{description.vendorID}},
                                   {kIOHIDProductIDKey, int64_t{description.productID}}};
  if (description.serialNumber) interface.hidEntry.properties[kIOHIDSerialNumberKey] = *description.serialNumber;
  if (described.maxFeatureReportSize) {
    interface.hidEntry.properties[kIOHIDMaxFeatureReportSizeKey] = int64_t{*described.maxFeatureReportSize};
  }
  interface.hidEntry.userClient = static_cast<devices::HIDDevice*>(&hid);
  interface.entry.children.push_back(&interface.hidEntry);
  interface.pipes->SetHID(&hid);
}

bool UsbDeviceTree::Follow(const DeviceDescription& now) {
  auto withoutHID = [](DeviceDescription device) {
    for (auto& interface : device.interfaces) {
      interface.hidrawNode.clear();
      interface.maxFeatureReportSize.reset();
    }
    return device;
  };
  // Equality covers the number and order of the interfaces too, so one index serves both
  // descriptions below. A third interface, say, returns false before anything is touched.
  if (withoutHID(now) != withoutHID(description)) return false;
  for (size_t index = 0; index < interfaces.size(); ++index) {
    const InterfaceDescription& was = description.interfaces[index];
    const InterfaceDescription& is = now.interfaces[index];
    if (was == is) continue;
    Interface& interface = interfaces[index];
    if (!was.hidrawNode.empty()) {
      // The old HID device is ended before DescribeHID overwrites hidEntry and hid. From hidraw0
      // to hidraw1 both this block and the attaching below run; from hidraw0 to no node, only this
      // one.
      devices::TerminateChild(interface.hidEntry);
      std::erase(interface.entry.children, &interface.hidEntry);
      interface.hid->LetGo();
    }
    description.interfaces[index] = is;
    DescribeHID(interface, is);
    if (!is.hidrawNode.empty()) devices::AttachChild(interface.entry, interface.hidEntry);
  }
  return true;
}

}  // namespace platform::linux_devices
