// The input sources a monitor's capabilities string offers: the values listed for VCP 0x60 in
// its "vcp(...)" group, e.g. "(prot(monitor)vcp(10 12 60(0F 11 12) D6)mccs_ver(2.1))".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::displays {

// In the string's order; none when the string lists no values for 0x60 or does not parse.
std::vector<std::uint16_t> OfferedInputs(std::string_view capabilities);

}  // namespace platform::displays
