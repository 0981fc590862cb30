#include "usb/USBAttachment.h"

#include <cstdio>
#include <cstring>

#include "app/DockIcon.h"
#include "app/HotKeys.h"
#include "app/Polling.h"
#include "coreservices/MacMemory.h"
#include "hid/HIDDiscovery.h"
#include "iokit/IOCFPlugIn.h"
#include "iokit/IOUSBLib.h"
#include "usb/USBTransport.h"

namespace {

// Step USBGetDeviceInterface: the USB device interface of the candidate in usbDevice.
IOReturn USBGetDeviceInterface(DEVICE_DATA* device) {
  // Reads usbService, which the caller must have set.
  IOCFPlugInInterface** plugIn = nullptr;
  IOReturn result = HIDCreatePlugIn(device->usbService, kIOUSBDeviceUserClientTypeID, "USBGetDeviceInterface", &plugIn);
  if (result != kIOReturnSuccess) return result;
  IOUSBDeviceInterface182** interface = nullptr;
  result = (*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(kIOUSBDeviceInterfaceID),
                                     reinterpret_cast<LPVOID*>(&interface));
  // QueryInterface returned a reference of its own, so the plug-in can go now, whether the query
  // succeeded or not.
  IODestroyPlugInInterface(plugIn);
  if (result != kIOReturnSuccess || interface == nullptr) {
    fprintf(stderr, "USBGetDeviceInterface: unable to create a device interface. ret = %08x, dev = %p\n", result,
            static_cast<void*>(interface));
    // Success with a null interface becomes an error, so callers may rely on usbDevice after
    // success.
    return result != kIOReturnSuccess ? result : kIOReturnError;
  }
  device->usbDevice = interface;
  return kIOReturnSuccess;
}

}  // namespace

void USBGetMatchingDevice(_KVM_SWITCH* sw, _DEVICE_ID* id) {
  HIDMatchPresent(sw, kIOUSBDeviceClassName, CFSTR(kUSBVendorID), CFSTR(kUSBProductID), *id, USBDeviceAdded);
}

// Runs inside discovery's hold of the lock; takes none of its own.
void USBDeviceAdded(void* refCon, io_iterator_t iterator) {
  auto* sw = static_cast<_KVM_SWITCH*>(refCon);
  _KVM_INFO& info = sw->info;
  auto* scratch = reinterpret_cast<DEVICE_DATA*>(NewPtr(sizeof(DEVICE_DATA)));

  while (io_object_t object = IOIteratorNext(iterator)) {
    if (scratch == nullptr || info.status != 0) {
      IOObjectRelease(object);
      continue;
    }
    std::memset(scratch, 0, sizeof *scratch);
    scratch->usbService = object;
    IOReturn result = USBGetDeviceInterface(scratch);
    if (result != kIOReturnSuccess) {
      fprintf(stderr, "USBDeviceAdded: Call to USBDeviceInterface failed. Code result = %08X\n", result);
      IOObjectRelease(object);
      continue;
    }
    result = USBGetDeviceInfo(scratch);
    if (result != kIOReturnSuccess) {
      fprintf(stderr, "USBDeviceAdded: Call to USBGetDeviceInfo failed. Code result = %08X\n", result);
      (*scratch->usbDevice)->Release(scratch->usbDevice);  // not kept: nothing else would give it back
      IOObjectRelease(object);
      continue;
    }
    fprintf(stderr, "USBDeviceAdded: USBGetDeviceInfo found device info with vendorID=0x%X deviceID=0x%X\n",
            scratch->vendorID, scratch->productID);
    info.transport = TRANSPORT_USB;
    HIDReleaseHeldDevice(&info.device);
    info.device = *scratch;
    KVMSetInfo(&info, info.device.statusBuffer);
    info.status = 2;
    // The person's hot keys work from the moment a switch is open, for its ports.
    RegisterHotKeysForOpenedSwitch();
    ChangeDockIcon(info.currentPort);
    // Polled as a HID switch is, so that the tile follows the port however it is changed.
    StartPollTimer(sw);
    IOServiceAddInterestNotification(gNotifyPort, object, kIOGeneralInterest, HIDDeviceNotification, sw,
                                     &info.device.notification);
    IOObjectRelease(object);
  }
  DisposePtr(reinterpret_cast<Ptr>(scratch));
}
