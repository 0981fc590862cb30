/*
 * Asks the bus daemon with a blocking NameHasOwner call, so the calling thread waits for the
 * reply, for kCallTimeoutMs at most.
 */
#include "frontends/dbus/SessionBus.h"

#include "glib/Bus.h"

namespace platform::dbus {

bool HasOwner(GDBusConnection* connection, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, glib::kCallTimeoutMs,
                                                nullptr, nullptr);
  if (!reply) return false;
  // GVariant's "b" writes a gboolean, which is wider than a C++ bool.
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

}  // namespace platform::dbus
