// Multiprocessing Services: critical regions. A region is re-entrant: its holder may enter
// it again and leaves it once for each entry.
#pragma once

#include "system/MacTypes.h"

typedef struct OpaqueMPCriticalRegionID* MPCriticalRegionID;
typedef SInt32 Duration;

enum : Duration {
  kDurationImmediate = 0,
  kDurationForever = 0x7fffffff,
};

enum : OSStatus {
  kMPTimeoutErr = -29296,
  kMPInsufficientResourcesErr = -29298,
  kMPInvalidIDErr = -29299,
};

OSStatus MPCreateCriticalRegion(MPCriticalRegionID* criticalRegion);
OSStatus MPDeleteCriticalRegion(MPCriticalRegionID criticalRegion);
// A timeout other than kDurationForever waits at most that many milliseconds.
OSStatus MPEnterCriticalRegion(MPCriticalRegionID criticalRegion, Duration timeout);
OSStatus MPExitCriticalRegion(MPCriticalRegionID criticalRegion);
