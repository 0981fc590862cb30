// The USB vendor-protocol transport: the status from the serial-number string descriptor,
// and each command as an 8-byte message on the first OUT pipe.
#pragma once

#include "kvm/KVMInfo.h"

// Rewrites vendorID and productID from the device and fills statusBuffer b[0]..b[5].
IOReturn USBGetDeviceInfo(DEVICE_DATA* device);

// Finds the first interface with an OUT pipe: usbInterface and pipeRef.
IOReturn USBGetInterfaceInterface(DEVICE_DATA* device);

// Writes one message to the OUT pipe, searching the interface and pipe first.
IOReturn USBTransferData(DEVICE_DATA* device, void* data, int length);

IOReturn USBSetPortNumber(DEVICE_DATA* device, int port);
IOReturn USBSetBuzzer(DEVICE_DATA* device, bool on);
IOReturn USBBindAudio(DEVICE_DATA* device);
IOReturn USBFixAudioPortNumber(DEVICE_DATA* device, int port);
IOReturn USBSetAutoScanPeriod(DEVICE_DATA* device, int period);
IOReturn USBSetAutoScan(DEVICE_DATA* device, bool on);
