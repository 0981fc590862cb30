// A small GDBus service doing the headless program's waits: it owns a name on the session bus,
// serves one object with a property, and every 5 s blocks its main thread for the status read's
// two 5-tick waits; SIGTERM ends it with status 0. Written in C++ and linked to GIO alone, its
// peak resident memory is the baseline of the headless program's.
#include <gio/gio.h>
#include <glib-unix.h>

#include <chrono>
#include <thread>

namespace {

constexpr char kInterface[] =
    "<node><interface name='org.orrendel.Baseline1'><property name='Port' type='u' access='read'/></interface></node>";

GVariant* GetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer) {
  return g_variant_new_uint32(1);
}

const GDBusInterfaceVTable kVTable = {nullptr, GetProperty, nullptr, {}};

void OnBus(GDBusConnection* connection, const gchar*, gpointer info) {
  g_dbus_connection_register_object(connection, "/org/orrendel/Baseline", static_cast<GDBusNodeInfo*>(info)->interfaces[0],
                                    &kVTable, nullptr, nullptr, nullptr);
}

gboolean Poll(gpointer) {
  for (int wait = 0; wait < 2; ++wait) std::this_thread::sleep_for(std::chrono::microseconds(83333));
  return G_SOURCE_CONTINUE;
}

gboolean Quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterface, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.orrendel.Baseline", G_BUS_NAME_OWNER_FLAGS_NONE, OnBus,
                                     nullptr, nullptr, info, nullptr);
  g_timeout_add_seconds(5, Poll, nullptr);
  g_unix_signal_add(SIGTERM, Quit, loop);
  g_main_loop_run(loop);
  g_bus_unown_name(owner);
  g_main_loop_unref(loop);
  g_dbus_node_info_unref(info);
  return 0;
}
