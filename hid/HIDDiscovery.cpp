/*
 * Finds supported switches by vendor and product ID, works out whether each one speaks HID or the
 * USB vendor protocol, and opens the HID ones. Each batch of candidates goes through
 * HIDDeviceAdded, which probes into a scratch record, copies an accepted switch into the shared
 * _KVM_SWITCH, then opens it with HIDSetHIDDevice or passes its IDs to USBGetMatchingDevice.
 * info.status steers this: 0 lets a pass take a switch, 1 marks one found while the session is
 * inactive, 2 an open one; removal sets it back to 0. Both callbacks change the record under
 * sw->lock. HIDSetMatchingDevices has to run first, because opening a switch uses the gNotifyPort
 * it creates.
 */
#include "hid/HIDDiscovery.h"

#include <cstdio>
#include <cstring>

#include "app/DockIcon.h"
#include "app/HotKeys.h"
#include "app/Polling.h"
#include "coreservices/MacMemory.h"
#include "hid/HIDTransport.h"
#include "iokit/IOCFPlugIn.h"
#include "iokit/IOHIDLib.h"
#include "iokit/IOMessage.h"
#include "iokit/IOUSBLib.h"
#include "usb/USBAttachment.h"

// Each product ID in a range gets its own notification, so these rows make 1 + 256 + 1 = 258
// registrations; widening a range adds to that directly.
const _DEVICE_LIST DeviceList[] = {
    {0x10D5, 0x000D, 0x000D},
    {0x10D5, 0x5500, 0x55FF},
    {0x0CF6, 0x6B01, 0x6B01},
};
// Counts the rows of DeviceList, not distinct vendors: 0x10D5 has two rows. It has to change with
// the table, since the array's size is not visible through the header.
const int VendorCount = 3;

IONotificationPortRef gNotifyPort = nullptr;

namespace {

// Sets the key to a 32-bit number; false when the number cannot be made.
bool HIDSetNumber(CFMutableDictionaryRef dictionary, CFStringRef key, int32_t value) {
  CFNumberRef number = CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &value);
  if (number == nullptr) return false;
  CFDictionarySetValue(dictionary, key, number);
  // The dictionary retains the number, so only the reference made here is given back.
  CFRelease(number);
  return true;
}

// A matching dictionary for the class with the two ID properties as 32-bit numbers, which
// the caller owns; null when it cannot be made whole.
CFMutableDictionaryRef HIDCreateMatchingDictionary(const char* className, CFStringRef vendorKey, CFStringRef productKey,
                                                   const _DEVICE_ID& id) {
  CFMutableDictionaryRef matching = IOServiceMatching(className);
  if (matching == nullptr) return nullptr;
  if (!HIDSetNumber(matching, vendorKey, id.vendorID) || !HIDSetNumber(matching, productKey, id.productID)) {
    // Without both IDs the dictionary would match devices of any vendor or product.
    CFRelease(matching);
    return nullptr;
  }
  return matching;
}

// Reads a 32-bit number into the field, or writes the failure; a failed conversion keeps
// what it converted. A value that is no number cannot be read.
bool HIDReadNumber(CFTypeRef value, int32_t* field, const char* failure) {
  // The type is tested first because a registry property can be any Core Foundation type, and the
  // cast itself checks nothing.
  if (CFGetTypeID(value) == CFNumberGetTypeID() &&
      CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberLongType, field)) {
    return true;
  }
  fprintf(stderr, "%s", failure);
  return false;
}

// One ID of the candidate: the HID entry's key, else its USB device's.
void HIDReadID(CFDictionaryRef deviceProperties, CFDictionaryRef usbProperties, CFStringRef hidKey, CFStringRef usbKey,
               int32_t* field, const char* failure) {
  // The USB value stands in only when the HID key is absent. A HID value that is present but
  // unreadable is reported and not replaced, and with neither key the field keeps what it held.
  CFTypeRef value = CFDictionaryGetValue(deviceProperties, hidKey);
  if (value == nullptr) value = CFDictionaryGetValue(usbProperties, usbKey);
  if (value != nullptr) HIDReadNumber(value, field, failure);
}

// A short serial number makes a USB vendor-protocol switch, a feature report size of 8 a HID
// switch; then the IDs.
void HIDDecideTransport(DEVICE_DATA* device, CFDictionaryRef deviceProperties, CFDictionaryRef usbProperties,
                        int32_t* transport) {
  // A serial number settles the question alone: when the key is present the feature report size is
  // never looked at, even if the serial turns out too long.
  if (CFTypeRef serial = CFDictionaryGetValue(deviceProperties, CFSTR(kIOHIDSerialNumberKey))) {
    // Room for three UTF-16 code units and the terminator.
    char buffer[8];
    // The conversion doubles as the length test. A serial of four code units needs 10 bytes with
    // its terminator, does not fit in 8, and leaves the transport at 0.
    if (CFGetTypeID(serial) == CFStringGetTypeID() &&
        CFStringGetCString(static_cast<CFStringRef>(serial), buffer, sizeof buffer, kCFStringEncodingUnicode)) {
      *transport = TRANSPORT_USB;
    } else {
      fprintf(stderr, "CFStringGetCString error retrieving pDevice->serial.");
    }
  } else if (CFTypeRef size = CFDictionaryGetValue(deviceProperties, CFSTR(kIOHIDMaxFeatureReportSizeKey))) {
    int32_t featureSize = 0;
    if (!HIDReadNumber(size, &featureSize, "CFNumberGetValue error retrieving Feature key.")) {
      // A size that cannot be read decides nothing.
    } else if (featureSize == 8) {
      *transport = TRANSPORT_HID;
    } else {
      fprintf(stderr, "CFNumberGetValue error. Invalid Size: %d.", featureSize);
    }
  }
  // An undecided candidate is dropped by HIDDeviceAdded, so its IDs are not worth reading.
  if (*transport == 0) return;
  HIDReadID(deviceProperties, usbProperties, CFSTR(kIOHIDVendorIDKey), CFSTR(kUSBVendorID), &device->vendorID,
            "CFNumberGetValue error retrieving pDevice->vendorID.");
  HIDReadID(deviceProperties, usbProperties, CFSTR(kIOHIDProductIDKey), CFSTR(kUSBProductID), &device->productID,
            "CFNumberGetValue error retrieving pDevice->productID.");
}

// The version probe: decides the candidate's transport from its properties and those of its
// USB device two levels up, and fills its IDs.
IOReturn HIDFindSwitcherVersion(DEVICE_DATA* device, int32_t* transport) {
  CFMutableDictionaryRef deviceProperties = nullptr;
  IOReturn result = IORegistryEntryCreateCFProperties(device->hidService, &deviceProperties, kCFAllocatorDefault, 0);
  if (result != kIOReturnSuccess || deviceProperties == nullptr) {
    fprintf(stderr, "IORegistryEntryCreateCFProperties error when creating deviceProperties.Error: %d", result);
    if (deviceProperties != nullptr) CFRelease(deviceProperties);
    // A success without a dictionary becomes kIOReturnError, so the caller cannot mistake it for a
    // finished probe.
    return result != kIOReturnSuccess ? result : kIOReturnError;
  }
  io_registry_entry_t parent1 = IO_OBJECT_NULL;
  io_registry_entry_t parent2 = IO_OBJECT_NULL;
  CFMutableDictionaryRef usbProperties = nullptr;
  result = IORegistryEntryGetParentEntry(device->hidService, kIOServicePlane, &parent1);
  // Each step runs only if the one before succeeded. After a failure the later handles stay null,
  // and the releases below skip them.
  if (result == kIOReturnSuccess) result = IORegistryEntryGetParentEntry(parent1, kIOServicePlane, &parent2);
  if (result == kIOReturnSuccess) {
    result = IORegistryEntryCreateCFProperties(parent2, &usbProperties, kCFAllocatorDefault, 0);
  }
  if (result == kIOReturnSuccess && usbProperties == nullptr) {
    fprintf(stderr, "IORegistryEntryCreateCFProperties failed to create usbProperties.");
    result = kIOReturnError;
  } else if (result == kIOReturnSuccess) {
    // This step reports no failure of its own: an unrecognised device still returns success with
    // the transport at 0, which is why HIDDeviceAdded tests both.
    HIDDecideTransport(device, deviceProperties, usbProperties, transport);
    CFRelease(usbProperties);
  }
  // Failed releases are only logged; they do not change the outcome of the probe.
  if (parent2 != IO_OBJECT_NULL && IOObjectRelease(parent2) != kIOReturnSuccess) {
    fprintf(stderr, "IOObjectRelease error with parent2.");
  }
  if (parent1 != IO_OBJECT_NULL && IOObjectRelease(parent1) != kIOReturnSuccess) {
    fprintf(stderr, "IOObjectRelease error with parent1.");
  }
  CFRelease(deviceProperties);
  return result;
}

// Step HIDGetDeviceInterface of the opening: the opened HID device interface in hidDevice.
IOReturn HIDGetDeviceInterface(DEVICE_DATA* device) {
  IOCFPlugInInterface** plugIn = nullptr;
  // The plug-in is just the way to the device interface. The interface carries its own reference,
  // so the plug-in is released on every path after this point.
  IOReturn result = HIDCreatePlugIn(device->hidService, kIOHIDDeviceUserClientTypeID, "HIDGetDeviceInterface", &plugIn);
  if (result != kIOReturnSuccess) return result;
  IOHIDDeviceInterface122** interface = nullptr;
  result = (*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(kIOHIDDeviceInterfaceID122),
                                     reinterpret_cast<LPVOID*>(&interface));
  if (result != kIOReturnSuccess || interface == nullptr) {
    fprintf(stderr, "HIDGetDeviceInterface: unable to create a device interface. ret = %08x, dev = %p\n", result,
            static_cast<void*>(interface));
    if (result == kIOReturnSuccess) result = kIOReturnError;
  } else {
    result = (*interface)->open(interface, kIOHIDOptionsTypeNone);
    if (result == kIOReturnSuccess) {
      // Stored only once the open has succeeded, so a failed attempt leaves hidDevice as it was.
      // From here HIDReleaseHeldDevice is what gives the reference back.
      device->hidDevice = interface;
    } else {
      (*interface)->Release(interface);  // not kept: nothing else would give it back
    }
  }
  (*plugIn)->Release(plugIn);
  return result;
}

}  // namespace

void HIDMatchPresent(_KVM_SWITCH* sw, const char* className, CFStringRef vendorKey, CFStringRef productKey,
                     const _DEVICE_ID& id, IOServiceMatchingCallback pass) {
  CFMutableDictionaryRef matching = HIDCreateMatchingDictionary(className, vendorKey, productKey, id);
  if (matching == nullptr) return;
  io_iterator_t iterator = IO_OBJECT_NULL;
  // This call consumes the reference to the matching dictionary, so there is no release here, not
  // even on failure.
  if (IOServiceGetMatchingServices(kIOMasterPortDefault, matching, &iterator) != kIOReturnSuccess) return;
  pass(sw, iterator);
  // Unlike the notifications' iterators, nothing walks this one again.
  IOObjectRelease(iterator);
}

IOReturn HIDCreatePlugIn(io_service_t service, CFUUIDRef pluginType, const char* step, IOCFPlugInInterface*** plugIn) {
  SInt32 score = 0;
  IOReturn result = IOCreatePlugInInterfaceForService(service, pluginType, kIOCFPlugInInterfaceID, plugIn, &score);
  // The caller sets *plugIn to null beforehand; otherwise this test and the message below would
  // read an indeterminate pointer.
  if (result == kIOReturnSuccess && *plugIn != nullptr) return kIOReturnSuccess;
  fprintf(stderr, "%s: unable to create plugin. ret = %08x, iodev = %p\n", step, result, static_cast<void*>(*plugIn));
  return result != kIOReturnSuccess ? result : kIOReturnError;
}

// Each field is cleared as it is released, so a second call finds nothing left to give back. The
// hidService handle is not touched.
void HIDReleaseHeldDevice(DEVICE_DATA* device) {
  if (device->notification != IO_OBJECT_NULL) {
    IOObjectRelease(device->notification);
    device->notification = IO_OBJECT_NULL;
  }
  if (device->hidDevice != nullptr) {
    (*device->hidDevice)->close(device->hidDevice);
    (*device->hidDevice)->Release(device->hidDevice);
    device->hidDevice = nullptr;
  }
  if (device->usbDevice != nullptr) {
    (*device->usbDevice)->Release(device->usbDevice);
    device->usbDevice = nullptr;
  }
  if (device->usbInterface != nullptr) {
    (*device->usbInterface)->Release(device->usbInterface);
    device->usbInterface = nullptr;
  }
}

IOReturn HIDSetMatchingDevices(_KVM_SWITCH* sw, const _DEVICE_LIST* list, int count) {
  mach_port_t masterPort = MACH_PORT_NULL;
  IOReturn result = IOMasterPort(bootstrap_port, &masterPort);
  if (result != kIOReturnSuccess) return result;
  if (masterPort == MACH_PORT_NULL) return kIOReturnSuccess;

  gNotifyPort = IONotificationPortCreate(masterPort);
  if (gNotifyPort == nullptr) {
    mach_port_deallocate(mach_task_self(), masterPort);
    fprintf(stderr, "HIDSetMatchingDevices: unable to create the notification port\n");
    return kIOReturnError;
  }
  // Arrivals and removals are delivered through the run loop of the thread that calls this
  // function, and only while that loop runs in the default mode.
  CFRunLoopAddSource(CFRunLoopGetCurrent(), IONotificationPortGetRunLoopSource(gNotifyPort), kCFRunLoopDefaultMode);

  for (int row = 0; row < count; ++row) {
    // Wide enough that a range ending at the largest ID ends.
    for (int64_t product = list[row].firstProductID; product <= list[row].lastProductID; ++product) {
      _DEVICE_ID id = {list[row].vendorID, static_cast<int32_t>(product)};
      // Switches of both transports are looked for by their HID entry; the probe tells them apart
      // later.
      CFMutableDictionaryRef matching =
          HIDCreateMatchingDictionary(kIOHIDDeviceKey, CFSTR(kIOHIDVendorIDKey), CFSTR(kIOHIDProductIDKey), id);
      if (matching == nullptr) return kIOReturnError;
      io_iterator_t iterator = IO_OBJECT_NULL;
      // Like the one-shot match, this consumes the dictionary's reference.
      result = IOServiceAddMatchingNotification(gNotifyPort, kIOFirstMatchNotification, matching, HIDDeviceAdded, sw,
                                                &iterator);
      if (result != kIOReturnSuccess) return result;
      // Takes the switches present now and arms the notification; the iterator lives on.
      HIDDeviceAdded(sw, iterator);
    }
  }
  return mach_port_deallocate(mach_task_self(), masterPort);
}

void HIDDeviceAdded(void* refCon, io_iterator_t iterator) {
  auto* sw = static_cast<_KVM_SWITCH*>(refCon);
  _KVM_INFO& info = sw->info;
  // A failed allocation does not end the pass early: the loop below still has to empty the
  // iterator.
  auto* scratch = reinterpret_cast<DEVICE_DATA*>(NewPtr(sizeof(DEVICE_DATA)));
  MPEnterCriticalRegion(sw->lock, kDurationForever);
  // With no switch open, a transport left from an earlier one would make the loop turn away every
  // candidate.
  if (info.status == 0) info.transport = 0;

  while (io_object_t object = IOIteratorNext(iterator)) {
    // Unwanted candidates are released one by one instead of leaving the loop, because a
    // notification is armed again only when its iterator has been run to the end. Once a transport
    // is set, the rest of the batch is skipped, even if opening that switch failed.
    if (scratch == nullptr || info.status != 0 || info.transport != 0) {
      IOObjectRelease(object);
      continue;
    }
    // Zeroing also clears the interface pointers, the notification and the status block, so
    // nothing from a previous candidate reaches the record.
    std::memset(scratch, 0, sizeof *scratch);
    scratch->hidService = object;
    info.transport = 0;
    IOReturn result = HIDFindSwitcherVersion(scratch, &info.transport);
    if (result != kIOReturnSuccess || info.transport == 0) {
      fprintf(stderr, "HIDDeviceAdded: Call to HIDFindSwitcherVersion failed. Code result = %08X\n", result);
      IOObjectRelease(object);
      continue;
    }
    fprintf(stderr, "HIDDeviceAdded: Found device info with vendorID=0x%X deviceID=0x%X. Version: %d\n",
            scratch->vendorID, scratch->productID, info.transport);
    // Must precede the copy, which overwrites the old handles and would lose the references they
    // hold.
    HIDReleaseHeldDevice(&info.device);
    info.device = *scratch;
    if (sw->sessionInactive) {
      info.status = 1;
    } else if (info.transport == TRANSPORT_HID) {
      HIDSetHIDDevice(sw);
    }
    // Released only now, because HIDSetHIDDevice opens the service and registers for its removal
    // through this same object.
    IOObjectRelease(object);
  }

  // A USB switch is not opened from its HID entry. Its IDs are copied to a local and the transport
  // goes back to 0 before the USB matching starts, still under the lock but after the iterator has
  // been emptied.
  if (info.status == 0 && info.transport == TRANSPORT_USB && !sw->sessionInactive) {
    info.status = 0;
    info.transport = 0;
    _DEVICE_ID id = {info.device.vendorID, info.device.productID};
    USBGetMatchingDevice(sw, &id);
  }
  MPExitCriticalRegion(sw->lock);
  DisposePtr(reinterpret_cast<Ptr>(scratch));
}

void HIDGetMatchingDevice(_KVM_SWITCH* sw, _DEVICE_ID* id) {
  // Uses the same callback as the notifications, so the same conditions apply: while a switch is
  // held, the matches are just released.
  HIDMatchPresent(sw, kIOHIDDeviceKey, CFSTR(kIOHIDVendorIDKey), CFSTR(kIOHIDProductIDKey), *id, HIDDeviceAdded);
}

int HIDSetHIDDevice(_KVM_SWITCH* sw) {
  _KVM_INFO& info = sw->info;
  IOReturn error = HIDGetDeviceInterface(&info.device);
  if (error != kIOReturnSuccess) {
    info.status = 0;
    fprintf(stderr, "HIDSetHIDDevice: Call to HIDDeviceInterface failed. Code result = %08X\n", error);
    return 0;
  }
  // A failed first read still counts as open: the block is decoded as it is.
  HIDGetDeviceInfo(&info.device);
  // Decoding comes before the steps below, which depend on the port count and current port it
  // sets. HIDGetDeviceInfo fills the block whole or not at all, so after a failed read a newly
  // discovered switch is decoded from zeros.
  KVMSetInfo(&info, info.device.statusBuffer);
  info.status = 2;
  // The person's hot keys work from the moment a switch is open, for its ports.
  RegisterHotKeysForOpenedSwitch();
  ChangeDockIcon(info.currentPort);
  StartPollTimer(sw);
  // The handle stored in the record is owned by it, and is released either on removal or by
  // HIDReleaseHeldDevice.
  IOServiceAddInterestNotification(gNotifyPort, info.device.hidService, kIOGeneralInterest, HIDDeviceNotification, sw,
                                   &info.device.notification);
  return 1;
}

void HIDDeviceNotification(void* refCon, io_service_t, natural_t messageType, void*) {
  auto* sw = static_cast<_KVM_SWITCH*>(refCon);
  MPEnterCriticalRegion(sw->lock, kDurationForever);
  if (messageType == kIOMessageServiceIsTerminated) {
    // Status 0 lets the next discovery pass take a switch. The device interfaces stay in the
    // record until that pass calls HIDReleaseHeldDevice.
    sw->info.status = 0;
    if (sw->info.device.notification != IO_OBJECT_NULL) {
      IOObjectRelease(sw->info.device.notification);
      // Cleared so that HIDReleaseHeldDevice does not release the same handle again.
      sw->info.device.notification = IO_OBJECT_NULL;
    }
    StopPollTimer();
    ChangeDockIcon(-1);
  }
  MPExitCriticalRegion(sw->lock);
}
