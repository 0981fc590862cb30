// The USB device and interface interfaces: control requests on a device's default pipe,
// its configurations and interfaces, and the pipes of an interface (indexed from 1; pipe 0
// is the default control pipe).
#pragma once

#include "iokit/IOCFPlugIn.h"

#define kIOUSBDeviceClassName "IOUSBDevice"
#define kIOUSBInterfaceClassName "IOUSBInterface"
#define kUSBVendorID "idVendor"
#define kUSBProductID "idProduct"
#define kUSBInterfaceClass "bInterfaceClass"
#define kUSBInterfaceSubClass "bInterfaceSubClass"
#define kUSBInterfaceProtocol "bInterfaceProtocol"
#define kUSBAlternateSetting "bAlternateSetting"
#define kUSBInterfaceNumber "bInterfaceNumber"

// A request on the default pipe; wLenDone tells the bytes transferred.
struct IOUSBDevRequest {
  UInt8 bmRequestType;
  UInt8 bRequest;
  UInt16 wValue;
  UInt16 wIndex;
  UInt16 wLength;
  void* pData;
  UInt32 wLenDone;
};

struct IOUSBFindInterfaceRequest {
  UInt16 bInterfaceClass;
  UInt16 bInterfaceSubClass;
  UInt16 bInterfaceProtocol;
  UInt16 bAlternateSetting;
};

constexpr UInt16 kIOUSBFindInterfaceDontCare = 0xFFFF;

// The header of a configuration descriptor, followed by its interface and endpoint descriptors.
struct __attribute__((packed)) IOUSBConfigurationDescriptor {
  UInt8 bLength;
  UInt8 bDescriptorType;
  UInt16 wTotalLength;
  UInt8 bNumInterfaces;
  UInt8 bConfigurationValue;
  UInt8 iConfiguration;
  UInt8 bmAttributes;
  UInt8 MaxPower;
};
typedef IOUSBConfigurationDescriptor* IOUSBConfigurationDescriptorPtr;

// Pipe directions and transfer types.
enum : UInt8 {
  kUSBOut = 0,
  kUSBIn = 1,
};
enum : UInt8 {
  kUSBControl = 0,
  kUSBIsoc = 1,
  kUSBBulk = 2,
  kUSBInterrupt = 3,
};

// The device did not accept the request.
constexpr IOReturn kIOUSBPipeStalled = static_cast<IOReturn>(0xE000404F);

// Requests that reach the device (DeviceRequest, SetConfiguration) need it open; it is
// opened by one interface object at a time (kIOReturnExclusiveAccess).
// GetConfigurationDescriptorPtr's descriptor lives as long as the interface object. A device
// set to configuration 0 iterates no interfaces until it is configured again.
struct IOUSBDeviceInterface182 {
  IUNKNOWN_C_GUTS;
  IOReturn (*USBDeviceOpen)(void* self);
  IOReturn (*USBDeviceClose)(void* self);
  IOReturn (*GetDeviceVendor)(void* self, UInt16* devVendor);
  IOReturn (*GetDeviceProduct)(void* self, UInt16* devProduct);
  IOReturn (*USBGetSerialNumberStringIndex)(void* self, UInt8* si);
  IOReturn (*DeviceRequest)(void* self, IOUSBDevRequest* req);
  IOReturn (*GetNumberOfConfigurations)(void* self, UInt8* numConfig);
  IOReturn (*GetConfigurationDescriptorPtr)(void* self, UInt8 configIndex, IOUSBConfigurationDescriptorPtr* desc);
  IOReturn (*SetConfiguration)(void* self, UInt8 configNum);
  IOReturn (*CreateInterfaceIterator)(void* self, IOUSBFindInterfaceRequest* req, io_iterator_t* iter);
};

// Pipe calls and writes need the interface open, by one interface object at a time.
struct IOUSBInterfaceInterface182 {
  IUNKNOWN_C_GUTS;
  IOReturn (*USBInterfaceOpen)(void* self);
  IOReturn (*USBInterfaceClose)(void* self);
  IOReturn (*GetNumEndpoints)(void* self, UInt8* intfNumEndpoints);
  IOReturn (*GetPipeProperties)(void* self, UInt8 pipeRef, UInt8* direction, UInt8* number, UInt8* transferType,
                                UInt16* maxPacketSize, UInt8* interval);
  IOReturn (*WritePipe)(void* self, UInt8 pipeRef, void* buf, UInt32 size);
};

#define kIOUSBDeviceUserClientTypeID                                                                              \
  CFUUIDGetConstantUUIDWithBytes(nullptr, 0x9D, 0xC7, 0xB7, 0x80, 0x9E, 0xC0, 0x11, 0xD4, 0xA5, 0x4F, 0x00, 0x0A, \
                                 0x27, 0x05, 0x28, 0x61)
#define kIOUSBDeviceInterfaceID                                                                                   \
  CFUUIDGetConstantUUIDWithBytes(nullptr, 0x5C, 0x81, 0x87, 0xD0, 0x9E, 0xF3, 0x11, 0xD4, 0x8B, 0x45, 0x00, 0x0A, \
                                 0x27, 0x05, 0x28, 0x61)
#define kIOUSBInterfaceUserClientTypeID                                                                           \
  CFUUIDGetConstantUUIDWithBytes(nullptr, 0x2D, 0x97, 0x86, 0xC6, 0x9E, 0xF3, 0x11, 0xD4, 0xAD, 0x51, 0x00, 0x0A, \
                                 0x27, 0x05, 0x28, 0x61)
#define kIOUSBInterfaceInterfaceID182                                                                             \
  CFUUIDGetConstantUUIDWithBytes(nullptr, 0x49, 0x23, 0xAC, 0x4C, 0x48, 0x96, 0x11, 0xD5, 0x92, 0x08, 0x00, 0x0A, \
                                 0x27, 0x80, 0x1E, 0x86)
