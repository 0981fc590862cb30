// The USB transport over a switch whose answers come from the input: the serial-number
// string descriptor reply, the configuration descriptors, the pipes of its interfaces and
// the results of every call; status reads and commands, each decoded read checked, and
// nothing left behind.
#include "SwitchSession.h"
#include "kvm/KVMInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::RunSession(data, size, TRANSPORT_USB);
  return 0;
}
