/*
 * Answers one known name with a four-byte integer. An injected fault comes first, then the name, a
 * write attempt, a missing length and a short buffer; each refusal sets errno and returns -1.
 */
#include "system/sysctl.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "system/Faults.h"

namespace platform::sysctl {
namespace {
int32_t procNative = 1;
}
void SetProcNative(int value) { procNative = value; }
}  // namespace platform::sysctl

int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen) {
  if (auto status = platform::faults::Check("sysctlbyname")) {
    errno = *status;
    return -1;
  }
  if (name == nullptr || std::strcmp(name, "sysctl.proc_native") != 0) {
    errno = ENOENT;
    return -1;
  }
  if (newp != nullptr || newlen != 0) {
    errno = EPERM;
    return -1;
  }
  if (oldlenp == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // A null oldp asks for the size alone: nothing is copied, yet *oldlenp becomes 4.
  if (oldp != nullptr) {
    if (*oldlenp < sizeof platform::sysctl::procNative) {
      errno = ENOMEM;
      return -1;
    }
    std::memcpy(oldp, &platform::sysctl::procNative, sizeof platform::sysctl::procNative);
  }
  *oldlenp = sizeof platform::sysctl::procNative;
  return 0;
}
