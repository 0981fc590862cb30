// The shortcuts of the GlobalShortcuts interface as both sides of it spell them, the portal's
// and its implementation's: a bind's list read, a list given back with each one's trigger, a
// press's parameters.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

struct PortalShortcut {
  std::string id, description, preferredTrigger;
  bool operator==(const PortalShortcut&) const = default;
};

// A string of an a{sv}, or empty.
std::string StringOption(GVariant* options, const char* key);

// The shortcuts of an a(sa{sv}), with their descriptions and preferred triggers.
std::vector<PortalShortcut> ShortcutsIn(GVariant* shortcuts);

// An a(sa{sv}) of the shortcuts, each with its description and the trigger named for it.
GVariant* ShortcutsVariant(const std::vector<PortalShortcut>& shortcuts,
                           const std::function<std::string(const PortalShortcut&)>& triggerOf);

// Activated's or Deactivated's parameters for a shortcut of the session.
GVariant* PressParameters(const std::string& session, const std::string& id);
