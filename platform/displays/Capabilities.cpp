#include "displays/Capabilities.h"

#include <cctype>
#include <charconv>

namespace platform::displays {
namespace {

// The text inside the parentheses that open at `open`; empty when they do not close.
std::string_view Group(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t at = open; at < text.size(); ++at) {
    if (text[at] == '(') ++depth;
    if (text[at] == ')' && --depth == 0) return text.substr(open + 1, at - open - 1);
  }
  return {};
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

std::vector<std::uint16_t> OfferedInputs(std::string_view capabilities) {
  std::vector<std::uint16_t> inputs;
  const std::size_t vcp = capabilities.find("vcp(");
  if (vcp == std::string_view::npos) return inputs;
  const std::string_view codes = Group(capabilities, vcp + 3);
  // The codes, each followed by its group of values when it has one: "60" and its group.
  for (std::size_t at = 0; at < codes.size();) {
    if (!IsHex(codes[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < codes.size() && IsHex(codes[end])) ++end;
    const std::string_view code = codes.substr(at, end - at);
    at = end;
    if ((code != "60") || at >= codes.size() || codes[at] != '(') continue;
    const std::string_view values = Group(codes, at);
    for (std::size_t each = 0; each < values.size();) {
      if (!IsHex(values[each])) {
        ++each;
        continue;
      }
      unsigned value = 0;
      const auto [next, error] = std::from_chars(values.data() + each, values.data() + values.size(), value, 16);
      if (error == std::errc() && value <= 0xFFFF) inputs.push_back(static_cast<std::uint16_t>(value));
      each = static_cast<std::size_t>(next - values.data());
    }
    break;
  }
  return inputs;
}

}  // namespace platform::displays
