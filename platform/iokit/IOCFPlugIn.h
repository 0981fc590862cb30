// Plug-ins: the objects through which a process reaches a device's user client. Every
// object is used the platform's way, through a pointer to a pointer to its function table:
// (*object)->Method(object, ...).
#pragma once

#include "iokit/IOKitLib.h"

typedef SInt32 HRESULT;
typedef UInt32 ULONG;
typedef void* LPVOID;
typedef CFUUIDBytes REFIID;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80000004);

// The first members of every function table. QueryInterface hands out a new reference to
// the interface of the ID (or E_NOINTERFACE); Release drops one and returns those left.
#define IUNKNOWN_C_GUTS                                                  \
  void* _reserved;                                                       \
  HRESULT (*QueryInterface)(void* thisPointer, REFIID iid, LPVOID* ppv); \
  ULONG (*AddRef)(void* thisPointer);                                    \
  ULONG (*Release)(void* thisPointer)

struct IOCFPlugInInterface {
  IUNKNOWN_C_GUTS;
  UInt16 version;
  UInt16 revision;
};

#define kIOCFPlugInInterfaceID                                                                                    \
  CFUUIDGetConstantUUIDWithBytes(nullptr, 0xC2, 0x44, 0xE8, 0x58, 0x10, 0x9C, 0x11, 0xD4, 0x91, 0xD4, 0x00, 0x50, \
                                 0xE4, 0xC6, 0x42, 0x6F)

// A plug-in of the type for the service, with one reference; its QueryInterface creates
// the device interfaces. kIOReturnUnsupported when the service has no user client of the type.
kern_return_t IOCreatePlugInInterfaceForService(io_service_t service, CFUUIDRef pluginType, CFUUIDRef interfaceType,
                                                IOCFPlugInInterface*** theInterface, SInt32* theScore);
// Drops the reference that IOCreatePlugInInterfaceForService handed out.
kern_return_t IODestroyPlugInInterface(IOCFPlugInInterface** interface);
