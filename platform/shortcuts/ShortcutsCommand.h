// orrendel shortcuts install|remove|print COMPOSITOR: the desktop's own shortcuts for the hot
// keys, where the desktop gives Orrendel no global hot keys.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shortcuts/CompositorLines.h"

namespace platform::shortcuts {

enum class Action { kInstall, kRemove, kPrint };

// Carries the action out for the hot keys of the state's read-out (each port's key as the
// settings dialog names it): what it did on out, what it could not on errors; the exit status
// (0 done, 1 nothing could be done).
int PerformShortcuts(Action action, std::optional<Compositor> compositor,
                     const std::vector<std::pair<unsigned, std::string>>& hotKeys, FILE* out, FILE* errors);

}  // namespace platform::shortcuts
