/*
 * Exchanges feature reports with a HID switch: status comes in through HIDGetDeviceInfo, and every
 * command goes out through HIDSendCommand and HIDSetDeviceInfo. Both directions open the interface
 * for the exchange, retry after a wait, and close it again before returning. The waits block the
 * caller.
 */
#include "hid/HIDTransport.h"

#include <cstdio>
#include <cstring>

#include "carbon/Delay.h"

namespace {

constexpr int kTries = 5;
constexpr unsigned long kGetWaitTicks = 5;
constexpr unsigned long kSetWaitTicks = 10;
constexpr UInt32 kCommandReportID = 4;

// The command report: report ID 4, the code and the argument's low byte, zeros after.
IOReturn HIDSendCommand(DEVICE_DATA* device, int code, int argument) {
  unsigned char report[8] = {};
  report[0] = kCommandReportID;
  report[1] = static_cast<unsigned char>(code);
  // Only the low byte is sent. An auto-scan period of 3 goes out as 15, and 51, sent as 255, is
  // the largest that fits.
  report[2] = static_cast<unsigned char>(argument);
  return HIDSetDeviceInfo(device, report, sizeof report);
}

}  // namespace

IOReturn HIDGetReport(IOHIDDeviceInterface122** deviceInterface, IOHIDReportType reportType,
                      unsigned long reportID, void* buffer, unsigned long* bufferLength) {
  IOReturn result = kIOReturnError;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    Delay(kGetWaitTicks, nullptr);
    // A reply shorter than asked must leave no stale bytes behind.
    std::memset(buffer, 0, *bufferLength);
    // Set afresh for each try, since getReport may overwrite it; the caller's length changes only
    // on success.
    UInt32 length = static_cast<UInt32>(*bufferLength);
    result = (*deviceInterface)->getReport(deviceInterface, reportType, static_cast<UInt32>(reportID), buffer,
                                           &length, 0, nullptr, nullptr, nullptr);
    if (result == kIOReturnSuccess) {
      *bufferLength = length;
      return kIOReturnSuccess;
    }
  }
  fprintf(stderr, "HIDGetReport - Could not getReport. Error: %d.\n", result);
  return result;
}

IOReturn HIDGetDeviceInfo(DEVICE_DATA* device) {
  if (device == nullptr || device->hidDevice == nullptr) return kIOReturnError;
  IOHIDDeviceInterface122** hid = device->hidDevice;
  IOReturn result = (*hid)->open(hid, kIOHIDOptionsTypeNone);
  if (result != kIOReturnSuccess) return result;

  // Both reports land in locals first, so a failure on the second leaves the old status block
  // intact. Report 5 fills bytes 0 to 3 and report 4 bytes 4 to 11.
  unsigned char report5[4];
  unsigned char report4[8];
  unsigned long length5 = sizeof report5;
  result = HIDGetReport(hid, kIOHIDReportTypeFeature, 5, report5, &length5);
  if (result == kIOReturnSuccess) {
    unsigned long length4 = sizeof report4;
    result = HIDGetReport(hid, kIOHIDReportTypeFeature, 4, report4, &length4);
  }
  if (result == kIOReturnSuccess) {
    std::memcpy(device->statusBuffer, report5, sizeof report5);
    std::memcpy(device->statusBuffer + sizeof report5, report4, sizeof report4);
  }
  (*hid)->close(hid);
  return result;
}

IOReturn HIDSetDeviceInfo(DEVICE_DATA* device, unsigned char* report, int reportLength) {
  if (device == nullptr || device->hidDevice == nullptr) return kIOReturnError;
  IOHIDDeviceInterface122** hid = device->hidDevice;
  IOReturn result = (*hid)->open(hid, kIOHIDOptionsTypeNone);
  if (result != kIOReturnSuccess) return result;

  for (int attempt = 0; attempt < kTries; ++attempt) {
    Delay(kSetWaitTicks, nullptr);
    // The ID passed is fixed at 4 whatever the buffer holds, so the report's first byte has to be
    // 4 as well.
    result = (*hid)->setReport(hid, kIOHIDReportTypeFeature, kCommandReportID, report,
                               static_cast<UInt32>(reportLength), 0, nullptr, nullptr, nullptr);
    if (result == kIOReturnSuccess) {
      (*hid)->close(hid);
      return kIOReturnSuccess;
    }
  }
  fprintf(stderr, "HIDSetReport - Could not setReport; error: %d", result);
  (*hid)->close(hid);
  return result;
}

IOReturn HIDSetPortNumber(DEVICE_DATA* device, int port) { return HIDSendCommand(device, 0x81, port); }

IOReturn HIDBindAudio(DEVICE_DATA* device) { return HIDSendCommand(device, 0x84, 0); }

IOReturn HIDUnbindAudio(DEVICE_DATA* device) { return HIDSendCommand(device, 0x85, 0); }

IOReturn HIDSetBuzzer(DEVICE_DATA* device, bool on) { return HIDSendCommand(device, 0x86, on ? 1 : 0); }

// The switch takes the period in seconds: five times the record's unit.
IOReturn HIDSetAutoScanPeriod(DEVICE_DATA* device, int period) { return HIDSendCommand(device, 0x87, 5 * period); }

IOReturn HIDSetAutoScan(DEVICE_DATA* device, bool on) { return HIDSendCommand(device, on ? 0x88 : 0x89, 0); }

IOReturn HIDFixHUBPortNumber(DEVICE_DATA* device, int hub, int port) {
  // Hub 0 gives 0x8A and hub 1 gives 0x8B. A hub of 2 would reach 0x8C, the audio port command.
  return HIDSendCommand(device, 0x8A + hub, port);
}

IOReturn HIDFixAudioPortNumber(DEVICE_DATA* device, int port) { return HIDSendCommand(device, 0x8C, port); }

// Bind and unbind codes alternate: 0x8D and 0x8E for hub 0, 0x8F and 0x90 for hub 1. A hub of 2
// would run into 0x91, the hot key command.
IOReturn HIDBindHUB(DEVICE_DATA* device, int hub) { return HIDSendCommand(device, 0x8D + 2 * hub, 0); }

IOReturn HIDUnbindHUB(DEVICE_DATA* device, int hub) { return HIDSendCommand(device, 0x8E + 2 * hub, 0); }

IOReturn HIDSetUniversalHotKey(DEVICE_DATA* device, unsigned long keyCode) {
  return HIDSendCommand(device, 0x91, static_cast<int>(keyCode & 0xFF));
}
