// The messages that general-interest notifications carry.
#pragma once

#include "iokit/IOTypes.h"

// An interest callback receives one of these as messageType, together with the service it
// concerns.
enum : natural_t {
  kIOMessageServiceIsTerminated = 0xE0000010,
  kIOMessageServiceIsSuspended = 0xE0000020,
  kIOMessageServiceIsResumed = 0xE0000030,
  kIOMessageServiceIsRequestingClose = 0xE0000100,
  kIOMessageServiceWasClosed = 0xE0000110,
};
