// GNOME's own keyboard shortcuts, through GSettings: one custom shortcut per port that runs
// "orrendel switch N" on the port's hot key, for a GNOME session whose portal binds no global
// shortcuts. The person's list of custom shortcuts ("custom-keybindings" of the media-keys
// plugin) keeps its other entries in their order; ours live at paths of our own
// (".../custom-keybindings/orrendel-computer-N/") and are recognised by that path and their
// command. GSettings ends the process on a schema it cannot find, so every schema is looked up
// before it is opened.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shortcuts/ShortcutKeys.h"

namespace platform::shortcuts::gnome {

// XDG_CURRENT_DESKTOP (a colon-separated list) names GNOME.
bool InGnomeSession();

// The schemas of GNOME's custom shortcuts are installed; else the one line that says this
// desktop has none, in `missing`.
bool HaveSchemas(std::string& missing);

// The binding GNOME reads for the key: "<Control><Alt>1"; empty for a code the key table does
// not know.
std::string Binding(UInt32 keyCode, UInt32 modifiers);

// Ours, as installed now: which ports have a shortcut, on which binding. Empty without the
// schemas.
struct Installed {
  unsigned port;
  std::string binding;
  bool operator==(const Installed&) const = default;
};
std::vector<Installed> InstalledShortcuts();

// Calls changed on the main context after each change of GNOME's list of custom shortcuts (an
// install or a removal by another process too), for the life of the process. Nothing without
// the schemas.
void OnCustomListChange(std::function<void()> changed);

// What Install did: a line per port installed (or already there), and per port left out
// with why (its key held by another of GNOME's shortcuts, none such key).
struct Outcome {
  std::vector<std::string> installed;
  std::vector<std::string> leftOut;
};
// Our shortcuts become exactly these keys' (ours for other ports go). The schemas must be there.
Outcome Install(const std::vector<PortKey>& keys);
// Takes every one of ours away; how many there were. The schemas must be there.
unsigned Remove();

}  // namespace platform::shortcuts::gnome
