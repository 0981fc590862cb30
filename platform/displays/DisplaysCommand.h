// orrendel displays: the monitors found over DDC/CI, listed without a running Orrendel.
#pragma once

#include <cstdio>

#include "displays/MonitorSwitching.h"

namespace platform::displays {

// One line per monitor the loader's backend detects on `out` (bus, EDID names, the current
// input by name and value, the inputs its capabilities offer); an i2c device this user cannot
// open, a library that cannot be loaded and finding none each get their line on `errors`.
// The exit status: 0 with a monitor listed, 1 without.
int ListDisplays(const BackendLoader& loader, std::FILE* out, std::FILE* errors);

}  // namespace platform::displays
