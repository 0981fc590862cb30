/*
 * Finds the address of a bus, opens connections to it and wraps signal subscriptions and error
 * texts for the callers. Both ways of connecting resolve the address first and report a missing
 * one as a problem text, without asking GLib. State that must outlive a call into GLib travels as
 * a heap object behind a gpointer: Pending is deleted after its one callback, Subscription when
 * GLib drops the subscription.
 */
#include "glib/Bus.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace platform::glib {
namespace {

constexpr char kSystemBusSocket[] = "/run/dbus/system_bus_socket";

// A connection made from an address is a plain peer connection unless told otherwise; the message
// bus flag makes GLib send the Hello call that a bus expects first.
constexpr GDBusConnectionFlags kFlags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

// An unset variable and an empty one both come back empty, so callers need only test for that.
std::string Announced(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? value : "";
}

// A socket's address when it is there.
std::string SocketAddress(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return "";
  return "unix:path=" + path;
}

std::string NoBus(BusKind kind) {
  return kind == BusKind::kSession ? "no session bus is announced" : "no system bus is announced";
}

// Carries the C++ callback through GLib's C interface.
struct Pending {
  std::function<void(GDBusConnection*, const std::string&)> done;
};

void OnConnected(GObject*, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
  std::string problem;
  if (connection) {
    g_dbus_connection_set_exit_on_close(connection, FALSE);
  } else {
    problem = error->message;
    g_error_free(error);
  }
  // The reference from the finish call passes to the callback; on failure it gets null and the
  // reason.
  pending->done(connection, problem);
  delete pending;
}

// What a subscription checks before its handler sees a signal.
struct Subscription {
  GDBusSignalCallback callback;
  gpointer data;
  std::string signature;
  bool told = false;  // of a signal of another shape
};

void OnCheckedSignal(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* interface,
                     const gchar* member, GVariant* parameters, gpointer data) {
  auto* subscription = static_cast<Subscription*>(data);
  // Handlers unpack the parameters with fixed format strings, which GLib requires to match the
  // type, so a mismatch has to stop here.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE(subscription->signature.c_str()))) {
    if (!subscription->told)
      std::fprintf(stderr, "Orrendel: ignored a %s.%s signal of the parameters %s (not %s) from %s\n", interface,
                   member, g_variant_get_type_string(parameters), subscription->signature.c_str(),
                   sender ? sender : "the bus");
    subscription->told = true;
    return;
  }
  subscription->callback(connection, sender, path, interface, member, parameters, subscription->data);
}

// The flag is static, so two session connections closing still give one line.
void OnSessionBusClosed(GDBusConnection*, gboolean, GError*, gpointer) {
  static bool said = false;
  if (said) return;
  said = true;
  std::fprintf(stderr,
               "Orrendel: the session bus went away; the D-Bus interface, the orrendel commands, the desktop "
               "portal's hot keys and the notifications are not served from now on.\n");
}

}  // namespace

std::string BusAddress(BusKind kind) {
  if (kind == BusKind::kSystem) {
    const std::string announced = Announced("DBUS_SYSTEM_BUS_ADDRESS");
    return announced.empty() ? SocketAddress(kSystemBusSocket) : announced;
  }
  const std::string announced = Announced("DBUS_SESSION_BUS_ADDRESS");
  // An announced address is used as it stands; only the fallback socket is looked up on disk. With
  // XDG_RUNTIME_DIR at /run/user/1000, that gives unix:path=/run/user/1000/bus, or nothing when no
  // socket is there.
  if (!announced.empty()) return announced;
  const std::string runtime = Announced("XDG_RUNTIME_DIR");
  return runtime.empty() ? "" : SocketAddress(runtime + "/bus");
}

GDBusConnection* ConnectToBus(BusKind kind, std::string& problem) {
  const std::string address = BusAddress(kind);
  if (address.empty()) {
    problem = NoBus(kind);
    return nullptr;
  }
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address.c_str(), kFlags, nullptr, nullptr, &error);
  if (!connection) {
    problem = error->message;
    g_error_free(error);
    return nullptr;
  }
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

void ConnectToBusLater(BusKind kind, std::function<void(GDBusConnection*, const std::string&)> done) {
  const std::string address = BusAddress(kind);
  // With no address the callback runs before this function returns, so whatever it uses must be
  // ready before the call.
  if (address.empty()) return done(nullptr, NoBus(kind));
  g_dbus_connection_new_for_address(address.c_str(), kFlags, nullptr, nullptr, OnConnected,
                                    new Pending{std::move(done)});
}

GDBusConnection* SharedSessionBus() {
  // Without this check g_bus_get_sync could fall back to launching a bus of its own.
  if (BusAddress(BusKind::kSession).empty()) return nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

void SaySessionBusLoss(GDBusConnection* connection) {
  g_signal_connect(connection, "closed", G_CALLBACK(OnSessionBusClosed), nullptr);
}

// The signature is copied into the Subscription, but data is kept as a bare pointer and must stay
// valid until the subscription ends. Unsubscribing with the returned id lets GLib run the deleter.
guint SubscribeToSignal(GDBusConnection* connection, const char* sender, const char* interface, const char* member,
                        const char* path, const char* arg0, const char* signature, GDBusSignalCallback callback,
                        gpointer data) {
  return g_dbus_connection_signal_subscribe(connection, sender, interface, member, path, arg0,
                                            G_DBUS_SIGNAL_FLAGS_NONE, OnCheckedSignal,
                                            new Subscription{callback, data, signature},
                                            [](gpointer subscription) { delete static_cast<Subscription*>(subscription); });
}

std::string CallProblem(const GError* error) {
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    return "the other side did not answer in time";
  // Stripping rewrites the message in place, so it works on a copy of the const error:
  // "GDBus.Error:org.example.Failed: busy" becomes "busy".
  GError* copy = g_error_copy(error);
  g_dbus_error_strip_remote_error(copy);
  std::string message = copy->message;
  g_error_free(copy);
  return message;
}

}  // namespace platform::glib
