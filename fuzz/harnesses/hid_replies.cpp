// The HID transport over a switch whose feature-report answers come from the input: status
// reads (reports 5 and 4, of any length, failing or not) and commands, each decoded read
// checked, and nothing left behind.
#include "SwitchSession.h"
#include "kvm/KVMInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::RunSession(data, size, TRANSPORT_HID);
  return 0;
}
