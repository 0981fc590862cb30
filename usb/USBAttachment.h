// Attachment of a USB vendor-protocol switch that discovery found.
#pragma once

#include "app/KVMSwitch.h"
#include "iokit/IOKitLib.h"

// Looks up the USB device with these IDs and attaches it; called by discovery inside its hold
// of the lock.
void USBGetMatchingDevice(_KVM_SWITCH* sw, _DEVICE_ID* id);
// One attachment pass over a batch of USB devices; refCon is the switch record.
void USBDeviceAdded(void* refCon, io_iterator_t iterator);
