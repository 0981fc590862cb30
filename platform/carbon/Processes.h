// The Process Manager: which process is frontmost.
#pragma once

#include "system/MacTypes.h"

struct ProcessSerialNumber {
  UInt32 highLongOfPSN;
  UInt32 lowLongOfPSN;
};

enum : UInt32 { kCurrentProcess = 2 };

enum : OSErr { procNotFound = -600 };

// This process starts frontmost. Besides it the system knows one other process, which the
// user side can bring to the front; SetFrontProcess takes either (or {0, kCurrentProcess}).
OSErr GetCurrentProcess(ProcessSerialNumber* PSN);
OSErr GetFrontProcess(ProcessSerialNumber* PSN);
OSErr SetFrontProcess(const ProcessSerialNumber* PSN);

namespace platform::carbon {
// The user side brings another process to the front.
void MakeOtherProcessFrontmost();
// How often SetFrontProcess has been called, whatever its result.
int SetFrontProcessCalls();
}
