// The Linux backend's reading of a configuration descriptor, as a device answers it: the pipes
// of each interface it may name. Every pipe is an IN or an OUT pipe.
#include <cstdlib>
#include <vector>

#include "iokit/IOUSBLib.h"
#include "iokit/linux/SysfsDescription.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::vector<UInt8> configuration(data + 1, data + size);
  for (const auto& pipe : platform::linux_devices::PipesOf(configuration, data[0] % 8))
    if (pipe.direction != kUSBOut && pipe.direction != kUSBIn) std::abort();
  return 0;
}
