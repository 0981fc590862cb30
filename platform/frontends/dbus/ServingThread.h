// The interface's object served from a thread of its own, with a main context of its own, so
// that its properties are read while the main thread is inside one of the switch's waits (a
// poll tick's status read, a command's ten ticks): they are answered from a snapshot of the
// switch's state that the main thread publishes at each change. The methods are handed to the
// main thread's context, which the event loop runs, and carried out there as before.
// GDBus calls a registered object's handlers in the thread-default context of the thread that
// registered it, so the object is registered from the serving thread.
#pragma once

#include <gio/gio.h>

#include <string>

#include "control/SwitchState.h"

namespace platform::dbus {

// One of the interface's methods, called on the thread of mainContext with the invocation
// (the callee's, to reply to).
using MethodCall = void (*)(GDBusConnection* bus, const gchar* method, GVariant* parameters,
                            GDBusMethodInvocation* invocation);

// Starts the serving thread (once per process) and registers the object at the interface's
// path on the connection from there; false with the reason. The connection and the
// description are kept for the life of the process.
bool ServeFromAThreadOfItsOwn(GDBusConnection* bus, GDBusInterfaceInfo* interface, GMainContext* mainContext,
                              MethodCall onMethod, std::string& problem);

// Main thread: the state the properties are read from from now on. Until the first, reads
// wait: they are answered with it, never with a state that was not read.
void PublishState(const control::SwitchState& state);

// Main thread: a property that is not a part of the state (the monitors found) as it is now; the
// value's floating reference is taken. Reads answer with the value published last.
void PublishApartProperty(const char* name, GVariant* value);

}  // namespace platform::dbus
