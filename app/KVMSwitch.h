// The one global switch record and its lock.
#pragma once

#include <cstdint>

#include "app/HotKeys.h"
#include "kvm/KVMInfo.h"
#include "multiprocessing/Multiprocessing.h"

struct _KVM_SWITCH {
  uint8_t sessionInactive;  // 1 while the user's login session is switched out
  MPCriticalRegionID lock;  // guards every access to the switch; re-entrant
  _HOT_KEY hotKeys[4];      // element i belongs to port i+1
  _KVM_INFO info;
};

extern _KVM_SWITCH KVMSwitch;

// Reads the held switch's status into the record, under the lock. A switch only recorded
// (status 1) keeps its record as it is until the session returns.
void RefreshSwitchRecord();
