// The decoding of a 12-byte status block by either transport, or by one the record does
// not know: afterwards a decoded record holds 2 to 4 ports and a selected port 0 to 4, and
// an unknown transport changes nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kvm/KVMInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kBlock = 12;
  if (size < 1 + kBlock) return 0;
  _KVM_INFO info{};
  std::memset(&info, data[0], sizeof info);
  info.transport = data[0] % 4;
  const _KVM_INFO before = info;
  unsigned char block[kBlock];
  std::memcpy(block, data + 1, kBlock);
  KVMSetInfo(&info, block);
  if (info.transport == TRANSPORT_USB || info.transport == TRANSPORT_HID) {
    if (info.portCount < 2 || info.portCount > 4 || info.currentPort < 0 || info.currentPort > 4) std::abort();
    if (info.transport == TRANSPORT_USB && (info.portCount == 3 || info.settledPort != info.currentPort)) std::abort();
  } else if (std::memcmp(&info, &before, sizeof info) != 0) {
    std::abort();
  }
  return 0;
}
