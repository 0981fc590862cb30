// Text from elsewhere (names read from the hot key file, the nibs' titles, what a peer on a
// bus sends), UTF-8, as a terminal or a log may show it: control characters, which could move
// the cursor, change the terminal's state or start a line of their own, are written as escapes
// (\x1b, and \u009b for those beyond ASCII).
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string Escaped(std::string_view text);

}  // namespace platform
