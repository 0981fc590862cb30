// The display seam: what stands behind the monitors' workers. Two backends: libddcutil over the
// host's i2c buses (displays/Libddcutil.h), and the tests' own on the virtual clock. Detection
// takes seconds and is called off the main thread; each monitor's reads and sets come from
// that monitor's own worker thread, so calls for different buses run at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::displays {

// A monitor that answered DDC/CI, as its EDID names it.
struct FoundMonitor {
  int bus = -1;  // /dev/i2c-N
  std::string manufacturer, model, serial;
  std::optional<std::uint16_t> currentInput;  // VCP 0x60 as read at detection
  std::vector<std::uint16_t> inputs;           // the 0x60 values its capabilities string offers
  bool operator==(const FoundMonitor&) const = default;
};

// What detection found: the monitors, and the i2c devices this user may not open.
struct Detection {
  std::vector<FoundMonitor> monitors;
  std::vector<std::string> refusedNodes;  // "/dev/i2c-4"
};

// The value read, or why it could not be.
struct FeatureReading {
  std::optional<std::uint16_t> value;
  std::string failure;
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;
  virtual Detection Detect() = 0;
  virtual FeatureReading Get(int bus, std::uint8_t feature) = 0;
  // Empty when the monitor took the command; else why not. Verification off for write-only
  // features (the library then does not read them back).
  virtual std::string Set(int bus, std::uint8_t feature, std::uint16_t value, bool verify) = 0;
};

}  // namespace platform::displays
