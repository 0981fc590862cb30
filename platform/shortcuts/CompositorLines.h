// The lines to paste into the configuration of a compositor that binds commands to keys
// itself (sway, i3, Hyprland), one per port: its hot key running "orrendel switch N".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shortcuts/ShortcutKeys.h"

namespace platform::shortcuts {

enum class Compositor { kSway, kHyprland, kI3 };

// "sway", "hyprland" or "i3"; none for another word.
std::optional<Compositor> CompositorNamed(std::string_view name);

// sway and i3: "bindsym Ctrl+Mod1+1 exec orrendel switch 1"; Hyprland:
// "bind = CTRL ALT, 1, exec, orrendel switch 1". A key the key table cannot name gets a line in
// leftOut instead.
std::vector<std::string> ConfigurationLines(Compositor compositor, const std::vector<PortKey>& keys,
                                            std::vector<std::string>& leftOut);

}  // namespace platform::shortcuts
