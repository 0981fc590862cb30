// Where an installed Orrendel keeps its files, after the XDG base directory rules: its settings
// (the program's "HOTKEY.CFG") in $XDG_CONFIG_HOME/orrendel, its log in $XDG_STATE_HOME/orrendel.
#pragma once

#include <string>

namespace platform::launch::xdg {

// The user's home folder: $HOME, else the password database's entry.
std::string HomeFolder();

// $XDG_CONFIG_HOME/orrendel and $XDG_STATE_HOME/orrendel; a variable unset, empty or not an
// absolute path stands for ~/.config and ~/.local/state.
std::string ConfigFolder();
std::string StateFolder();

// Makes the folder and every missing parent with mode 0700. An existing folder is kept as it
// is. False when it cannot be made, with the reason (and the part that failed when it is a parent).
bool MakeFolder(const std::string& folder, std::string& problem);

// The settings folder becomes the working directory, where the program reads and writes its
// "HOTKEY.CFG": the folder is made when missing, and a hot keys file an earlier Orrendel left in
// the home folder (exactly its 160 bytes) is moved into it when the folder has none, with one
// line on standard error saying so. False, with the reason, when the folder cannot be made or
// entered; nothing has changed then.
bool EnterSettingsFolder(const std::string& folder, std::string& problem);

}  // namespace platform::launch::xdg
