// Reading the switch's status and every switch command, dispatched by the record's transport.
#pragma once

#include "kvm/KVMInfo.h"

// Has the transport read a fresh status block and decodes it; a failed read marks the
// switch as lost (status 0, settledPort -1).
void KVMGetInformation(_KVM_INFO* info);

// Each command goes to the entry of the record's transport and returns its result; where the
// transport has no entry, nothing is sent and the result is kIOReturnError.
IOReturn KVMSetPortNumber(_KVM_INFO* info, int port);
IOReturn KVMSetBuzzer(_KVM_INFO* info, bool on);
IOReturn KVMBindAudio(_KVM_INFO* info);
IOReturn KVMUnbindAudio(_KVM_INFO* info);
IOReturn KVMFixAudioPortNumber(_KVM_INFO* info, int port);
IOReturn KVMBindHUB(_KVM_INFO* info, int hub);
IOReturn KVMUnbindHUB(_KVM_INFO* info, int hub);
IOReturn KVMFixHUBPortNumber(_KVM_INFO* info, int hub, int port);
IOReturn KVMSetAutoScanPeriod(_KVM_INFO* info, int period);
IOReturn KVMSetAutoScan(_KVM_INFO* info, bool on);
IOReturn KVMSetUniversalHotKey(_KVM_INFO* info, unsigned long keyCode);
