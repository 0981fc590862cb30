/*
 * Translates input-source values to names and back through one constant table, so both directions
 * agree; a value without an entry still yields text, which the name lookup does not accept.
 */
#include "displays/MonitorInputs.h"

#include <array>
#include <cstdio>
#include <strings.h>
#include <utility>

namespace platform::displays {
namespace {

// The input-source values of the monitor control command set.
constexpr std::array<std::pair<std::uint16_t, std::string_view>, 18> kInputSources{{
    {0x01, "VGA-1"},         {0x02, "VGA-2"},         {0x03, "DVI-1"},       {0x04, "DVI-2"},
    {0x05, "Composite-1"},   {0x06, "Composite-2"},   {0x07, "S-Video-1"},   {0x08, "S-Video-2"},
    {0x09, "Tuner-1"},       {0x0A, "Tuner-2"},       {0x0B, "Tuner-3"},     {0x0C, "Component-1"},
    {0x0D, "Component-2"},   {0x0E, "Component-3"},   {0x0F, "DisplayPort-1"}, {0x10, "DisplayPort-2"},
    {0x11, "HDMI-1"},        {0x12, "HDMI-2"},
}};

}  // namespace

std::optional<std::uint16_t> InputSourceNamed(std::string_view name) {
  // Lengths are compared first, as the bounded comparison alone would let "HDMI" match "HDMI-1".
  for (const auto& [value, known] : kInputSources)
    if (known.size() == name.size() && strncasecmp(known.data(), name.data(), name.size()) == 0) return value;
  return std::nullopt;
}

std::string InputSourceName(std::uint16_t value) {
  for (const auto& [known, name] : kInputSources)
    if (known == value) return std::string(name);
  // Eight bytes suffice for the longest result, "0xFFFF" and its terminator; two digits are a
  // minimum, so 5 would give "0x05".
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(value));
  return hex;
}

}  // namespace platform::displays
