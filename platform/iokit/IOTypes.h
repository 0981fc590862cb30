// IOKit's basic types and result codes.
#pragma once

#include <cstdint>

#include "system/MacTypes.h"

// Ports, services, iterators and entries are all the same 32-bit number to the compiler, so
// passing one for another compiles and is caught only when a call looks the name up.
typedef uint32_t mach_port_t;
typedef int32_t kern_return_t;
typedef kern_return_t IOReturn;
typedef uint32_t natural_t;
typedef UInt32 IOOptionBits;
typedef int boolean_t;

typedef mach_port_t io_object_t;
typedef io_object_t io_registry_entry_t;
typedef io_object_t io_service_t;
typedef io_object_t io_iterator_t;
typedef io_object_t io_connect_t;

// Zero names no object: IOIteratorNext returns it at the end of a walk.
constexpr io_object_t IO_OBJECT_NULL = 0;
constexpr mach_port_t MACH_PORT_NULL = 0;

enum : kern_return_t {
  KERN_SUCCESS = 0,
  KERN_INVALID_ARGUMENT = 4,
  KERN_INVALID_NAME = 15,
};

// The casts wrap values too large for a signed 32-bit type: 0xE00002C0 becomes -536870208. The
// KERN codes above are positive, so test for failure with a comparison to 0, not by sign.
enum : IOReturn {
  kIOReturnSuccess = 0,
  kIOReturnError = static_cast<IOReturn>(0xE00002BC),
  kIOReturnNoMemory = static_cast<IOReturn>(0xE00002BD),
  kIOReturnNoDevice = static_cast<IOReturn>(0xE00002C0),
  kIOReturnNotPrivileged = static_cast<IOReturn>(0xE00002C1),
  kIOReturnBadArgument = static_cast<IOReturn>(0xE00002C2),
  kIOReturnExclusiveAccess = static_cast<IOReturn>(0xE00002C5),
  kIOReturnUnsupported = static_cast<IOReturn>(0xE00002C7),
  kIOReturnNotOpen = static_cast<IOReturn>(0xE00002CD),
  kIOReturnTimeout = static_cast<IOReturn>(0xE00002D6),
  kIOReturnNotResponding = static_cast<IOReturn>(0xE00002ED),
  kIOReturnNotFound = static_cast<IOReturn>(0xE00002F0),
};

// The device interfaces, used through pointers to their function tables.
struct IOHIDDeviceInterface122;
struct IOUSBDeviceInterface182;
struct IOUSBInterfaceInterface182;
