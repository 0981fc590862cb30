// The display backend over libddcutil (Debian's libddcutil4, libddcutil.so.4), loaded with
// dlopen only when it is asked for: a run with no monitor configured never loads it, nor
// carries its exit-time output.
#pragma once

#include <memory>
#include <string>

#include "displays/DisplayBackend.h"

namespace platform::displays {

// The backend, or null with the loader's reason in `why`.
std::unique_ptr<DisplayBackend> LoadLibddcutil(std::string& why);

// The i2c devices of the host (/dev/i2c-N, none of an SMBus adapter) this user may not open
// for reading and writing.
std::vector<std::string> RefusedI2cNodes(const std::string& devices = "/dev");

}  // namespace platform::displays
