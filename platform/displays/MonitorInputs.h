// What a computer's entry asks of a monitor: which monitor (by what its EDID says) and which
// input to select on it. Shared by the computers' file, which reads and writes these, and the
// monitors' workers, which carry them out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::displays {

// Each field a substring of the EDID's; an empty field matches any monitor.
struct MonitorMatch {
  std::string manufacturer, model, serial;
  bool operator==(const MonitorMatch&) const = default;
};

// The input-source feature (0x60) or a vendor feature that switches the input elsewhere; verify
// off for write-only features, whose value cannot be read back.
constexpr std::uint8_t kInputSourceFeature = 0x60;
struct InputChoice {
  std::uint8_t feature = kInputSourceFeature;
  std::uint16_t value = 0;
  bool verify = true;
  bool operator==(const InputChoice&) const = default;
};

struct MonitorInput {
  MonitorMatch monitor;
  InputChoice input;
  bool operator==(const MonitorInput&) const = default;
};

// The input-source values' names as people know them ("HDMI-1" for 0x11), either case.
std::optional<std::uint16_t> InputSourceNamed(std::string_view name);
// The name of an input-source value, or "0x1B" for one without a name.
std::string InputSourceName(std::uint16_t value);

}  // namespace platform::displays
