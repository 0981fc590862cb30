// The BSD system-value query. This system knows one value: "sysctl.proc_native", 1 for a
// process that runs natively.
#pragma once

#include <cstddef>

// Returns 0, or -1 with errno set (ENOENT for an unknown name). Fault "sysctlbyname" makes
// it fail with the injected status as errno.
int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen);

namespace platform::sysctl {
// The value reported for "sysctl.proc_native": 1 native (the default), 0 translated.
void SetProcNative(int value);
}
