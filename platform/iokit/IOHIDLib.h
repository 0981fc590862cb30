// The HID device interface: synchronous report transfers with a HID device. A report buffer
// begins with its report ID when the device numbers its reports.
#pragma once

#include "iokit/IOCFPlugIn.h"

#define kIOHIDDeviceKey "IOHIDDevice"
#define kIOHIDVendorIDKey "VendorID"
#define kIOHIDProductIDKey "ProductID"
#define kIOHIDSerialNumberKey "SerialNumber"
#define kIOHIDMaxFeatureReportSizeKey "MaxFeatureReportSize"

enum IOHIDReportType {
  kIOHIDReportTypeInput = 0,
  kIOHIDReportTypeOutput,
  kIOHIDReportTypeFeature,
  kIOHIDReportTypeCount,
};

enum : UInt32 {
  kIOHIDOptionsTypeNone = 0,
  kIOHIDOptionsTypeSeizeDevice = 1,
};

typedef void (*IOHIDReportCallbackFunction)(void* target, IOReturn result, void* refcon, void* sender,
                                            UInt32 bufferSize);

// Transfers need the interface open and are synchronous: pass no callback (asynchronous
// transfers are not offered: kIOReturnUnsupported). getReport fills at most
// *reportBufferSize bytes and sets it to the bytes the device gave.
struct IOHIDDeviceInterface122 {
  IUNKNOWN_C_GUTS;
  IOReturn (*open)(void* self, UInt32 flags);
  IOReturn (*close)(void* self);
  IOReturn (*getReport)(void* self, IOHIDReportType reportType, UInt32 reportID, void* reportBuffer,
                        UInt32* reportBufferSize, UInt32 timeoutMS, IOHIDReportCallbackFunction callback,
                        void* callbackTarget, void* callbackRefcon);
  IOReturn (*setReport)(void* self, IOHIDReportType reportType, UInt32 reportID, void* reportBuffer,
                        UInt32 reportBufferSize, UInt32 timeoutMS, IOHIDReportCallbackFunction callback,
                        void* callbackTarget, void* callbackRefcon);
};

#define kIOHIDDeviceUserClientTypeID                                                                              \
  CFUUIDGetConstantUUIDWithBytes(nullptr, 0xFA, 0x12, 0xFA, 0x38, 0x6F, 0x1A, 0x11, 0xD4, 0xBA, 0x0C, 0x00, 0x05, \
                                 0x02, 0x8F, 0x18, 0xD5)
#define kIOHIDDeviceInterfaceID122                                                                                \
  CFUUIDGetConstantUUIDWithBytes(nullptr, 0xB7, 0x0A, 0xBF, 0x31, 0x16, 0xD5, 0x11, 0xD7, 0xAB, 0x35, 0x00, 0x03, \
                                 0x93, 0x99, 0x2E, 0x38)
