/*
 * Runs a bus connection whose method calls are dispatched on a separate thread. The constructor
 * connects, publishes and asks for the name while the new context is the caller's thread default,
 * because GDBus dispatches an object's calls in the context that was the default when it was
 * registered. The destructor ends the loop and joins the thread before it closes the connection.
 */
#include "BusService.h"

BusService::BusService(const std::string& busAddress, const char* name,
                       const std::function<void(GDBusConnection*)>& publish) {
  context = g_main_context_new();
  loop = g_main_loop_new(context, FALSE);
  // The service's calls are served in its own context, on its thread.
  g_main_context_push_thread_default(context);
  connection = g_dbus_connection_new_for_address_sync(
      busAddress.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (connection) {
    // The objects come before the name, so a caller that sees the name owned finds them in place.
    publish(connection);
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name, 4u /* do not queue */),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      serving = result == 1;  // the primary owner
      g_variant_unref(reply);
    }
  }
  g_main_context_pop_thread_default(context);
  // Started even when connecting failed, so the destructor can join in every case.
  thread = std::thread([this] {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  });
}

BusService::~BusService() {
  g_main_context_invoke(context, [](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }, loop);
  thread.join();
  if (connection) {
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  g_main_loop_unref(loop);
  g_main_context_unref(context);
}
