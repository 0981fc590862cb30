// Every D-Bus connection Orrendel makes, to the user's session bus or the system bus. Each is
// a connection of its own (never GLib's shared ones, which raise SIGTERM when their bus
// closes), made to the bus the environment announces (never an autolaunched one), and kept
// when its bus goes away: the process carries on without it. Calls wait for their replies at
// most the timeouts below, and signals reach their handlers only with the parameters of
// their signature.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace platform::glib {

enum class BusKind { kSession, kSystem };

// A peer that is running answers within this, or it is taken as not answering.
constexpr int kCallTimeoutMs = 2000;
// A call the bus may have to start its service for (the desktop portal), or one that acts on
// a device before it replies.
constexpr int kSlowCallTimeoutMs = 10000;

// The bus's address as the environment announces it (DBUS_SESSION_BUS_ADDRESS, else the socket
// $XDG_RUNTIME_DIR/bus; DBUS_SYSTEM_BUS_ADDRESS, else the system's socket); empty when none.
std::string BusAddress(BusKind kind);

// A new connection of the caller's (g_object_unref), or null with the reason in problem.
GDBusConnection* ConnectToBus(BusKind kind, std::string& problem);
// The same without waiting: done is called on the thread's default main context with the
// connection (the caller's) or null and the reason.
void ConnectToBusLater(BusKind kind, std::function<void(GDBusConnection*, const std::string& problem)> done);

// The connection the desktop's libraries share (GLib's own for the session bus), made never
// to end the process when the bus closes; null when no session bus is announced.
GDBusConnection* SharedSessionBus();

// Says in the log that the session bus went away when the connection closes: one line for all
// of the process's connections to it.
void SaySessionBusLoss(GDBusConnection* connection);

// Subscribes to a signal; one whose parameters are not of the signature is ignored, the first
// of a subscription with a line in the log. The other arguments are those of
// g_dbus_connection_signal_subscribe.
guint SubscribeToSignal(GDBusConnection* connection, const char* sender, const char* interface, const char* member,
                        const char* path, const char* arg0, const char* signature, GDBusSignalCallback callback,
                        gpointer data);

// The message of a failed call's error (without the remote error's name), a timeout said as
// the peer not answering.
std::string CallProblem(const GError* error);

}  // namespace platform::glib
