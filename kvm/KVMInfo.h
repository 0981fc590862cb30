// The transport-independent state of the one switch the program holds, the per-device
// record the transports work on, and the decoding of the 12-byte status block.
#pragma once

#include <cstdint>

#include "iokit/IOTypes.h"

enum {
  TRANSPORT_USB = 1,  // USB vendor-protocol switch: commands on an OUT pipe
  TRANSPORT_HID = 2,  // HID switch: feature reports
};

// A vendor/product pair.
struct _DEVICE_ID {
  int32_t vendorID;
  int32_t productID;
};

// DEVICE_DATA begins with the pair, so a device record is handed to operations that take
// a _DEVICE_ID as what it is: a _DEVICE_ID with more after it.
struct DEVICE_DATA : _DEVICE_ID {
  io_object_t notification;  // removal notification; 0 when none
  io_service_t hidService;
  io_service_t usbService;
  IOUSBDeviceInterface182** usbDevice;
  IOUSBInterfaceInterface182** usbInterface;  // the interface holding the OUT pipe
  IOHIDDeviceInterface122** hidDevice;
  uint8_t pipeRef;  // OUT pipe within usbInterface, from 1; 0 = none
  uint8_t statusBuffer[12];
};

struct _KVM_INFO {
  int32_t status;  // 0 none; 1 recorded while the session was switched out; 2 open
  DEVICE_DATA device;
  int32_t transport;  // 0 none; TRANSPORT_USB; TRANSPORT_HID
  int32_t portCount;
  int32_t onlinePorts;  // bit i: port i+1 available
  int32_t currentPort;  // from 0
  int32_t settledPort;  // from 0; -1 after a failed read
  uint8_t hasBuzzer;
  uint8_t hasAudio;
  uint8_t canFixAudio;
  uint8_t hasAutoScanPeriod;
  uint8_t hasHub[2];
  uint8_t canFixHub[2];
  uint8_t hasUniversalHotKey;
  uint8_t buzzerOn;
  uint8_t audioFixed;
  uint8_t autoScanOn;
  uint8_t hubFixed[2];
  int32_t audioPort;
  int32_t hubPort[2];
  int32_t autoScanPeriod;  // in steps of five seconds
  int32_t universalHotKey;  // USB HID keyboard usage ID
};

// Decodes the 12-byte status block b into the record, by the record's transport.
void KVMSetInfo(_KVM_INFO* info, unsigned char* b);
