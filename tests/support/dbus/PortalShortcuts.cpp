/*
 * Converts between the interface's GVariant shapes and PortalShortcut, and keeps no state. Reading
 * takes the trigger a program prefers, writing gives the trigger it got, under a different key.
 * The variants returned are floating, so the call they are passed to consumes them.
 */
#include "PortalShortcuts.h"

std::string StringOption(GVariant* options, const char* key) {
  const gchar* value = nullptr;
  // A value of another type than string counts as missing. The borrowed text is copied into the
  // result, so it may outlive the options.
  return g_variant_lookup(options, key, "&s", &value) ? value : "";
}

std::vector<PortalShortcut> ShortcutsIn(GVariant* shortcuts) {
  std::vector<PortalShortcut> read;
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const gchar* id = nullptr;
  GVariant* properties = nullptr;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    read.push_back({id, StringOption(properties, "description"), StringOption(properties, "preferred_trigger")});
    g_variant_unref(properties);
  }
  return read;
}

GVariant* ShortcutsVariant(const std::vector<PortalShortcut>& shortcuts,
                           const std::function<std::string(const PortalShortcut&)>& triggerOf) {
  GVariantBuilder builder;
  // With the type given up front, an empty list still ends as a valid empty array.
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(sa{sv})"));
  for (const PortalShortcut& shortcut : shortcuts) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(shortcut.description.c_str()));
    g_variant_builder_add(&properties, "{sv}", "trigger_description",
                          g_variant_new_string(triggerOf(shortcut).c_str()));
    // Adding the entry ends the inner builder, which is why each shortcut starts a fresh one.
    g_variant_builder_add(&builder, "(sa{sv})", shortcut.id.c_str(), &properties);
  }
  return g_variant_builder_end(&builder);
}

GVariant* PressParameters(const std::string& session, const std::string& id) {
  // The "t" format reads 64 bits from the argument list, so a plain 0, an int, would be the wrong
  // size.
  return g_variant_new("(ost@a{sv})", session.c_str(), id.c_str(), guint64{0},
                       g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
}
