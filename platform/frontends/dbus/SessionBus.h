// What the interface asks the session bus itself.
#pragma once

#include <gio/gio.h>

namespace platform::dbus {

// Whether the name has an owner on the bus; false also when the bus does not answer.
bool HasOwner(GDBusConnection* connection, const char* name);

}  // namespace platform::dbus
