#include "app/KVMSwitch.h"

_KVM_SWITCH KVMSwitch;
