// The user's session bus, found as a desktop session announces it: DBUS_SESSION_BUS_ADDRESS,
// else the socket $XDG_RUNTIME_DIR/bus. A bus is never started for us (no autolaunch): without
// one the caller goes on without it.
#pragma once

#include <gio/gio.h>

#include <string>

namespace platform::dbus {

// A new connection of the caller's (g_object_unref), or null with the reason in problem.
GDBusConnection* ConnectToSessionBus(std::string& problem);

// Whether the name has an owner on the bus.
bool HasOwner(GDBusConnection* connection, const char* name);

}  // namespace platform::dbus
