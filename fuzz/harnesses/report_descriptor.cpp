// The Linux backend's HID report-descriptor reader: the input is a whole descriptor, as the
// kernel hands it over. A descriptor it takes gives a size that fits a report of 65535 bytes and
// its ID byte.
#include <cstdlib>

#include "iokit/linux/ReportDescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<uint32_t> largest = platform::linux_devices::MaxFeatureReportSize(data, size);
  if (largest && *largest > 65536) std::abort();
  return 0;
}
