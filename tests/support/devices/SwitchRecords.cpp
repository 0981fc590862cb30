/*
 * Plugs a simulated switch in and opens it through IOKit calls: the registry is searched by class
 * and IDs, and a plug-in for the entry found yields the device interface. HIDRecord and USBRecord
 * each fill their own half of a record and leave the other zero. ReleaseRecord gives back whatever
 * is set. A step that fails throws, so a test never goes on with a half-opened switch.
 */
#include "SwitchRecords.h"

#include <stdexcept>

#include "corefoundation/CoreFoundation.h"
#include "iokit/IOKit.h"

namespace {

// The dictionary retains key and number, so the references made here are released straight away.
void SetNumber(CFMutableDictionaryRef dictionary, const char* key, int value) {
  CFStringRef name = CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingASCII);
  CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &value);
  CFDictionarySetValue(dictionary, name, number);
  CFRelease(number);
  CFRelease(name);
}

// The interface of the given ID from the service's plug-in of the given type.
void* CreateInterface(io_service_t service, CFUUIDRef pluginType, CFUUIDRef interfaceID) {
  IOCFPlugInInterface** plugIn = nullptr;
  SInt32 score = 0;
  if (IOCreatePlugInInterfaceForService(service, pluginType, kIOCFPlugInInterfaceID, &plugIn, &score) != 0 ||
      plugIn == nullptr) {
    throw std::runtime_error("no plug-in for the switch");
  }
  void* interface = nullptr;
  HRESULT result = (*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(interfaceID), &interface);
  // The plug-in is only the way to the interface, which carries its own reference. It is destroyed
  // before the result is tested, so the throwing path frees it too.
  IODestroyPlugInInterface(plugIn);
  if (result != S_OK || interface == nullptr) throw std::runtime_error("no device interface for the switch");
  return interface;
}

// The IDs that the entry's two properties hold.
_DEVICE_ID IDsOf(const platform::devices::Properties& properties, const char* vendorKey, const char* productKey) {
  return {static_cast<int32_t>(std::get<int64_t>(properties.at(vendorKey))),
          static_cast<int32_t>(std::get<int64_t>(properties.at(productKey)))};
}

}  // namespace

io_service_t MatchService(const char* className, const char* vendorKey, int vendorID, const char* productKey,
                          int productID) {
  CFMutableDictionaryRef matching = IOServiceMatching(className);
  SetNumber(matching, vendorKey, vendorID);
  SetNumber(matching, productKey, productID);
  io_iterator_t found = 0;
  // The matching call consumes the dictionary's reference, so it is not released here.
  if (IOServiceGetMatchingServices(kIOMasterPortDefault, matching, &found) != 0) {
    throw std::runtime_error("matching failed");
  }
  io_service_t service = IOIteratorNext(found);
  // The iterator is released before the test for an empty result, so both ways out free it. The
  // entry itself passes to the caller, who owns the reference.
  IOObjectRelease(found);
  if (service == 0) throw std::runtime_error("the switch is not in the registry");
  return service;
}

DEVICE_DATA HIDRecord(platform::devices::SimulatedSwitch& hidSwitch) {
  // Has to come first, as the search below looks for the switch in the registry.
  hidSwitch.Attach();
  DEVICE_DATA device{};
  // Assigns only the base part of the record, the two IDs; the fields after it stay zero.
  static_cast<_DEVICE_ID&>(device) = IDsOf(hidSwitch.HIDProperties(), "VendorID", "ProductID");
  device.hidService = MatchService("IOHIDDevice", "VendorID", device.vendorID, "ProductID", device.productID);
  device.hidDevice = static_cast<IOHIDDeviceInterface122**>(
      CreateInterface(device.hidService, kIOHIDDeviceUserClientTypeID, kIOHIDDeviceInterfaceID122));
  return device;
}

DEVICE_DATA USBRecord(platform::devices::SimulatedSwitch& usbSwitch) {
  usbSwitch.Attach();
  // Starts from zero, so the HID fields and usbInterface stay empty and ReleaseRecord passes over
  // them.
  DEVICE_DATA device{};
  static_cast<_DEVICE_ID&>(device) = IDsOf(usbSwitch.USBProperties(), "idVendor", "idProduct");
  device.usbService = MatchService("IOUSBDevice", "idVendor", device.vendorID, "idProduct", device.productID);
  device.usbDevice = static_cast<IOUSBDeviceInterface182**>(
      CreateInterface(device.usbService, kIOUSBDeviceUserClientTypeID, kIOUSBDeviceInterfaceID));
  return device;
}

// Each field is tested, so a record with only one half filled is fine. Interfaces go before the
// registry entries they were made from, and the reset at the end leaves a second call nothing to
// release.
void ReleaseRecord(DEVICE_DATA& device) {
  if (device.hidDevice != nullptr) (*device.hidDevice)->Release(device.hidDevice);
  if (device.usbDevice != nullptr) (*device.usbDevice)->Release(device.usbDevice);
  if (device.usbInterface != nullptr) (*device.usbInterface)->Release(device.usbInterface);
  if (device.hidService != 0) IOObjectRelease(device.hidService);
  if (device.usbService != 0) IOObjectRelease(device.usbService);
  device = DEVICE_DATA{};
}
