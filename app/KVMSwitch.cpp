#include "app/KVMSwitch.h"

#include "kvm/KVMCommands.h"

_KVM_SWITCH KVMSwitch;

void RefreshSwitchRecord() {
  MPEnterCriticalRegion(KVMSwitch.lock, kDurationForever);
  // A switch only recorded while the session is out has nothing open to read; a failed read
  // would clear its record, and it would never be opened when the session returns.
  if (KVMSwitch.info.status != 1) KVMGetInformation(&KVMSwitch.info);
  MPExitCriticalRegion(KVMSwitch.lock);
}
