/*
 * Turns each port's hot key into one line of a compositor's configuration text. The key code goes
 * through the key table to a keysym name, the modifiers to names the compositor knows, and the two
 * are joined with the command that switches to the port. Nothing is written to disk: the caller
 * gets the lines back, with the reasons for keys that got none.
 */
#include "shortcuts/CompositorLines.h"

#include "carbon/KeyNames.h"
#include "corefoundation/CFBundle.h"
#include "frontends/keyboard/KeyTable.h"

namespace platform::shortcuts {

// The match is exact and minds case: "sway" is found, "Sway" is not.
std::optional<Compositor> CompositorNamed(std::string_view name) {
  if (name == "sway") return Compositor::kSway;
  if (name == "hyprland") return Compositor::kHyprland;
  if (name == "i3") return Compositor::kI3;
  return std::nullopt;
}

// Lines come in the order of keys. Reasons are appended to leftOut, so what the caller already has
// there stays.
std::vector<std::string> ConfigurationLines(Compositor compositor, const std::vector<PortKey>& keys,
                                            std::vector<std::string>& leftOut) {
  std::vector<std::string> lines;
  for (const PortKey& key : keys) {
    const std::string keysym = platform::keyboard::KeysymNameOf(key.keyCode);
    if (keysym.empty()) {
      leftOut.push_back(platform::bundle::LocalizedText(
          "Computer %s: its key %s has no keysym name; it gets no line.",
          {std::to_string(key.port), platform::user::NameOfKeyPress({key.keyCode, key.modifiers})}));
      continue;
    }
    const std::string command = SwitchCommand(key.port);
    if (compositor == Compositor::kHyprland) {
      // bind = MODS, key, dispatcher, params: the modifiers apart by spaces, none left empty.
      const std::string modifiers =
          platform::keyboard::ModifierNames(key.modifiers, {"CTRL", "ALT", "SHIFT", "SUPER"}, " ");
      // Without modifiers the first field is blank but its comma stays, so the keysym is still the
      // second field.
      lines.push_back("bind = " + modifiers + ", " + keysym + ", exec, " + command);
    } else {
      // bindsym [Modifiers+]keysym command, with the modifiers' X names (Mod1 is Alt, Mod4 the logo key).
      const std::string modifiers =
          platform::keyboard::ModifierNames(key.modifiers, {"Ctrl", "Mod1", "Shift", "Mod4"}, "+");
      // The joining "+" is added only after a modifier, so a bare key does not become "+F9".
      lines.push_back("bindsym " + (modifiers.empty() ? "" : modifiers + "+") + keysym + " exec " + command);
    }
  }
  return lines;
}

}  // namespace platform::shortcuts
