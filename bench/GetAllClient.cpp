// The least a client of the running Orrendel does: connect to the session bus and read the
// interface's properties with one GetAll. The benchmark times this process as the baseline
// of `orrendel status`, which does the same and prints what it read.
#include <gio/gio.h>

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_printerr("%s\n", error->message);
    g_error_free(error);
    return 1;
  }
  GVariant* properties = g_dbus_connection_call_sync(
      bus, "org.orrendel.Orrendel", "/org/orrendel/Orrendel", "org.freedesktop.DBus.Properties", "GetAll",
      g_variant_new("(s)", "org.orrendel.Orrendel1"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      &error);
  g_object_unref(bus);
  if (!properties) {
    g_printerr("%s\n", error->message);
    g_error_free(error);
    return 1;
  }
  g_variant_unref(properties);
  return 0;
}
