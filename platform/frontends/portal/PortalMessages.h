// What the desktop portal's GlobalShortcuts messages say, read from their parameters: each
// function takes a value of the type its message has (the signals' types are checked before
// they get here) and trusts nothing in it beyond that. Texts are kept with their control
// characters escaped: they reach the terminal, the console and the log.
#pragma once

#include <gio/gio.h>

#include <map>
#include <optional>
#include <string>

namespace platform::portal {

// Shortcut id → the desktop's description of the trigger it bound.
using Triggers = std::map<std::string, std::string>;

// A CreateSession's results (a{sv}): the session's object path, none without a valid one.
std::optional<std::string> CreatedSession(GVariant* results);
// A BindShortcuts' results (a{sv}): the triggers bound; none when the results list no shortcuts.
std::optional<Triggers> BoundTriggers(GVariant* results);
// The shortcuts of a bind or of ShortcutsChanged (a(sa{sv})).
Triggers TriggersOf(GVariant* shortcuts);

// Activated or Deactivated ((osta{sv})): the session and the shortcut.
struct Press {
  std::string session, id;
};
Press ReadPress(GVariant* parameters);
// ShortcutsChanged ((oa(sa{sv}))): the session and its shortcuts' triggers now.
struct TriggersChange {
  std::string session;
  Triggers triggers;
};
TriggersChange ReadTriggersChange(GVariant* parameters);

}  // namespace platform::portal
