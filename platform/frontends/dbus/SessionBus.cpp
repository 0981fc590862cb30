/*
 * Finds the announced session bus, opens a connection of the program's own to it, and can ask that
 * bus whether a name is owned.
 */
#include "frontends/dbus/SessionBus.h"

#include <sys/stat.h>

#include <cstdlib>

namespace platform::dbus {
namespace {

std::string SessionBusAddress() {
  const char* announced = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // An empty variable counts as unset, here and for XDG_RUNTIME_DIR.
  if (announced && *announced) return announced;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return "";
  const std::string socket = std::string(runtime) + "/bus";
  struct stat status {};
  // Anything but an existing socket gives no address, so a plain file called "bus" is not tried
  // and the caller hears that no bus is announced.
  if (stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return "";
  return "unix:path=" + socket;
}

}  // namespace

GDBusConnection* ConnectToSessionBus(std::string& problem) {
  const std::string address = SessionBusAddress();
  if (address.empty()) {
    problem = "no session bus is announced";
    return nullptr;
  }
  GError* error = nullptr;
  // The message-bus flag makes GDBus introduce itself with Hello, without which the bus would not
  // accept further calls.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection) {
    problem = error->message;
    g_error_free(error);
    return nullptr;
  }
  // Orrendel outlives a bus that goes away.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

bool HasOwner(GDBusConnection* connection, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  // A failed call counts as no owner, so false does not prove that the name is free.
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

}  // namespace platform::dbus
