#include "iokit/linux/UsbDeviceTree.h"

#include "iokit/IOHIDLib.h"
#include "iokit/IOUSBLib.h"

namespace platform::linux_devices {
namespace {

// What a report read asks for when the descriptor gives no size: the largest full-speed report.
constexpr uint32_t kDefaultReportLength = 64;

}  // namespace

UsbDeviceTree::UsbDeviceTree(libusb_context* context, DeviceDescription description)
    : description(std::move(description)), usb(context, this->description) {
  const DeviceDescription& device = this->description;
  usbDevice.className = kIOUSBDeviceClassName;
  usbDevice.properties = {{kUSBVendorID, int64_t{device.vendorID}}, {kUSBProductID, int64_t{device.productID}}};
  usbDevice.userClient = static_cast<devices::USBDevice*>(&usb);
  for (const InterfaceDescription& interface : device.interfaces) {
    HidrawDevice* hid = nullptr;
    devices::Entry& entry = interfaces.emplace_back();
    entry.className = kIOUSBInterfaceClassName;
    entry.properties = {
        {kUSBInterfaceNumber, int64_t{interface.number}},   {kUSBInterfaceClass, int64_t{interface.interfaceClass}},
        {kUSBInterfaceSubClass, int64_t{interface.subClass}}, {kUSBInterfaceProtocol, int64_t{interface.protocol}},
        {kUSBAlternateSetting, int64_t{interface.alternateSetting}},
    };
    if (!interface.hidrawNode.empty()) {
      uint32_t reportLength = interface.maxFeatureReportSize.value_or(0);
      hid = &hidraws.emplace_back(interface.hidrawNode, reportLength ? reportLength : kDefaultReportLength, calls);
      devices::Entry& hidEntry = hidDevices.emplace_back();
      hidEntry.className = kIOHIDDeviceKey;
      hidEntry.properties = {{kIOHIDVendorIDKey, int64_t{device.vendorID}},
                             {kIOHIDProductIDKey, int64_t{device.productID}}};
      if (device.serialNumber) hidEntry.properties[kIOHIDSerialNumberKey] = *device.serialNumber;
      if (interface.maxFeatureReportSize) {
        hidEntry.properties[kIOHIDMaxFeatureReportSizeKey] = int64_t{*interface.maxFeatureReportSize};
      }
      hidEntry.userClient = static_cast<devices::HIDDevice*>(hid);
      entry.children.push_back(&hidEntry);
    }
    entry.userClient = static_cast<devices::USBInterface*>(&pipeSets.emplace_back(usb, interface, hid));
    usbDevice.children.push_back(&entry);
  }
}

UsbDeviceTree::~UsbDeviceTree() { devices::Terminate(usbDevice); }

}  // namespace platform::linux_devices
