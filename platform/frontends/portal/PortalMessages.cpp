/*
 * Turns the portal's GVariant answers and signal parameters into plain strings and maps that own
 * their text. The readers of a bind's results and of a trigger change both go through TriggersOf,
 * so descriptions are escaped in one place.
 */
#include "frontends/portal/PortalMessages.h"

#include "system/EscapedText.h"

namespace platform::portal {

// The portal gives the handle as a string (older ones as an object path); it is used as an
// object path from here on.
std::optional<std::string> CreatedSession(GVariant* results) {
  const char* handle = nullptr;
  // The "&" formats lend a pointer into results, so the handle is copied before it is returned.
  if (!g_variant_lookup(results, "session_handle", "&s", &handle) &&
      !g_variant_lookup(results, "session_handle", "&o", &handle))
    return std::nullopt;
  if (!g_variant_is_object_path(handle)) return std::nullopt;
  return std::string(handle);
}

std::optional<Triggers> BoundTriggers(GVariant* results) {
  GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
  if (!shortcuts) return std::nullopt;
  Triggers triggers = TriggersOf(shortcuts);
  g_variant_unref(shortcuts);
  return triggers;
}

Triggers TriggersOf(GVariant* shortcuts) {
  Triggers triggers;
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const char* id = nullptr;
  GVariant* properties = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    const char* trigger = nullptr;
    // A shortcut with a missing or empty description gets no entry, so absence from the map means
    // that no trigger text is known.
    if (g_variant_lookup(properties, "trigger_description", "&s", &trigger) && *trigger)
      triggers[id] = Escaped(trigger);
    // "@a{sv}" hands over a reference on each pass, while "&s" only lends the id.
    g_variant_unref(properties);
  }
  return triggers;
}

Press ReadPress(GVariant* parameters) {
  const char* session = nullptr;
  const char* id = nullptr;
  // The two nulls skip the timestamp and the options.
  g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
  return {session, id};
}

TriggersChange ReadTriggersChange(GVariant* parameters) {
  const char* session = nullptr;
  GVariant* shortcuts = nullptr;
  g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &shortcuts);
  TriggersChange change{session, TriggersOf(shortcuts)};
  g_variant_unref(shortcuts);
  return change;
}

}  // namespace platform::portal
