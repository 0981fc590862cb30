/*
 * Copies text byte by byte and writes control characters as visible escapes. Other bytes pass
 * unchanged, a backslash too.
 */
#include "system/EscapedText.h"

namespace platform {

std::string Escaped(std::string_view text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string shown;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0u;
    if (byte < 0x20 || byte == 0x7F) {
      shown += std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 0xF];
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      shown += std::string("\\u00") + kDigits[next >> 4] + kDigits[next & 0xF];
      ++at;
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

}  // namespace platform
