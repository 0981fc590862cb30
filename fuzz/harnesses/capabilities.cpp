// A monitor's capabilities string, as the monitor answers it: the inputs read from it are each
// written in the string's feature 60 group, in hexadecimal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

#include "displays/Capabilities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::uint16_t input : platform::displays::OfferedInputs(text)) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(input));
    bool written = false;
    for (std::size_t at = 0; !written && at + std::strlen(hex) <= text.size(); ++at)
      written = strncasecmp(text.data() + at, hex, std::strlen(hex)) == 0;
    if (!written) std::abort();
  }
  return 0;
}
