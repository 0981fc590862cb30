// Discovery of the supported switches, probing their transport, opening a HID switch, and the
// removal of the open switch of either transport.
#pragma once

#include <cstdint>

#include "app/KVMSwitch.h"
#include "iokit/IOCFPlugIn.h"
#include "iokit/IOKitLib.h"

// A vendor with an inclusive range of product IDs.
struct _DEVICE_LIST {
  int32_t vendorID;
  int32_t firstProductID;
  int32_t lastProductID;
};

extern const _DEVICE_LIST DeviceList[];
extern const int VendorCount;

// The notification port of discovery and removal; null until discovery starts.
extern IONotificationPortRef gNotifyPort;

// Registers a first-match notification for every supported vendor and product, handling the
// switches already present. 0, or the first error met.
IOReturn HIDSetMatchingDevices(_KVM_SWITCH* sw, const _DEVICE_LIST* list, int count);
// One discovery pass over a batch of candidates; refCon is the switch record.
void HIDDeviceAdded(void* refCon, io_iterator_t iterator);
// Matches the switch with these IDs once, as discovery would find it arriving.
void HIDGetMatchingDevice(_KVM_SWITCH* sw, _DEVICE_ID* id);
// Opens the HID switch the record's device holds: 1 opened, 0 failed.
int HIDSetHIDDevice(_KVM_SWITCH* sw);
// General-interest messages about the open switch; refCon is the switch record.
void HIDDeviceNotification(void* refCon, io_service_t service, natural_t messageType, void* messageArgument);

// A one-shot match: the pass over the devices of the class with the IDs present now.
void HIDMatchPresent(_KVM_SWITCH* sw, const char* className, CFStringRef vendorKey, CFStringRef productKey,
                     const _DEVICE_ID& id, IOServiceMatchingCallback pass);
// The first step of creating a device interface, for the step named: the service's plug-in of
// the type in *plugIn, or the step's line and the error (kIOReturnError for a success that
// yields none).
IOReturn HIDCreatePlugIn(io_service_t service, CFUUIDRef pluginType, const char* step, IOCFPlugInInterface*** plugIn);
// Gives back what the held device record owns, before a new switch is copied over it: its
// removal notification and its device interfaces.
void HIDReleaseHeldDevice(DEVICE_DATA* device);
