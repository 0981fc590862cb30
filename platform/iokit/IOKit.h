// Every IOKit service of the platform.
#pragma once

#include "iokit/IOCFPlugIn.h"
#include "iokit/IOHIDLib.h"
#include "iokit/IOKitLib.h"
#include "iokit/IOMessage.h"
#include "iokit/IOTypes.h"
#include "iokit/IOUSBLib.h"
