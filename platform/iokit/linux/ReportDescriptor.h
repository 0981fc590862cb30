// What the registry needs of a HID report descriptor: the size of its largest feature report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::linux_devices {

// The size in bytes of the largest feature report the descriptor declares, its report ID byte
// included when the device numbers its reports; 0 when it declares none. Nothing when the
// descriptor is malformed: an item cut short, a report ID of 0, collections or pushes and pops
// that do not balance, a report of more than 65535 bytes. Reads only the given bytes.
std::optional<uint32_t> MaxFeatureReportSize(const uint8_t* descriptor, size_t length);

}  // namespace platform::linux_devices
