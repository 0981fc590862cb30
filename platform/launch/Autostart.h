// The desktop session's autostart entry for Orrendel: $XDG_CONFIG_HOME/autostart/
// org.orrendel.Orrendel.desktop (~/.config when XDG_CONFIG_HOME is unset or not absolute), which
// session managers following the XDG autostart rules start at login. Earlier versions named it
// orrendel.desktop; such an entry is replaced.
#pragma once

#include <string>

namespace platform::launch {

// The entry's path, empty when there is no home to put it in.
std::string AutostartEntryPath();

enum class AutostartChange { kWritten, kRemoved, kNothingToRemove, kFailed };

// On: writes the entry, starting the executable at the path given, and removes one of the
// earlier name. Off: removes the entry under either name. kFailed, with the reason in
// `problem`, when that cannot be done.
AutostartChange SetAutostart(bool on, const std::string& executable, std::string& problem);

}  // namespace platform::launch
