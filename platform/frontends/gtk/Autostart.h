// The desktop session's autostart entry for Orrendel: $XDG_CONFIG_HOME/autostart/
// orrendel.desktop (~/.config when XDG_CONFIG_HOME is unset or not absolute), which session
// managers following the XDG autostart rules start at login.
#pragma once

#include <string>

namespace platform::gtk {

// The entry's path, empty when there is no home to put it in.
std::string AutostartEntryPath();

// On: writes the entry, starting the executable at the path given. Off: removes the entry
// (no entry is no error). False, with the reason in `problem`, when that cannot be done.
bool SetAutostart(bool on, const std::string& executable, std::string& problem);

}  // namespace platform::gtk
