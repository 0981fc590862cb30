// The HID switch transport: the status block from feature reports 5 and 4, and each
// command as an 8-byte feature report with report ID 4.
#pragma once

#include "iokit/IOHIDLib.h"
#include "kvm/KVMInfo.h"

// Reads one report, up to five tries with a 5-tick wait before each; neither opens nor
// closes the interface.
IOReturn HIDGetReport(IOHIDDeviceInterface122** deviceInterface, IOHIDReportType reportType,
                      unsigned long reportID, void* buffer, unsigned long* bufferLength);

// Fills the device's statusBuffer from reports 5 and 4, all twelve bytes or none.
IOReturn HIDGetDeviceInfo(DEVICE_DATA* device);

// Sends one command report, up to five tries with a 10-tick wait before each.
IOReturn HIDSetDeviceInfo(DEVICE_DATA* device, unsigned char* report, int reportLength);

IOReturn HIDSetPortNumber(DEVICE_DATA* device, int port);
IOReturn HIDBindAudio(DEVICE_DATA* device);
IOReturn HIDUnbindAudio(DEVICE_DATA* device);
IOReturn HIDSetBuzzer(DEVICE_DATA* device, bool on);
IOReturn HIDSetAutoScanPeriod(DEVICE_DATA* device, int period);
IOReturn HIDSetAutoScan(DEVICE_DATA* device, bool on);
IOReturn HIDFixHUBPortNumber(DEVICE_DATA* device, int hub, int port);
IOReturn HIDFixAudioPortNumber(DEVICE_DATA* device, int port);
IOReturn HIDBindHUB(DEVICE_DATA* device, int hub);
IOReturn HIDUnbindHUB(DEVICE_DATA* device, int hub);
IOReturn HIDSetUniversalHotKey(DEVICE_DATA* device, unsigned long keyCode);
