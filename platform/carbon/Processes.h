// The Process Manager: which process is frontmost.
#pragma once

#include "system/MacTypes.h"

struct ProcessSerialNumber {
  UInt32 highLongOfPSN;
  UInt32 lowLongOfPSN;
};

enum : UInt32 { kCurrentProcess = 2 };

OSErr GetCurrentProcess(ProcessSerialNumber* PSN);
OSErr GetFrontProcess(ProcessSerialNumber* PSN);
OSErr SetFrontProcess(const ProcessSerialNumber* PSN);

namespace platform::carbon {
// The user side brings another process to the front.
void MakeOtherProcessFrontmost();
}
