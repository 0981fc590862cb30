// The interface's choices (SelectPort, SetAutoScan) are carried out one at a time, each on a
// pass of the event loop of its own, and only the latest of each kind matters: a newer call of
// the same method replaces one still waiting, whose caller is told so
// (org.orrendel.Orrendel1.Error.Superseded). A flood of calls then costs the loop no more than
// the one command under way, and a property read or a hot key is answered between commands.
// Main thread only.
#pragma once

#include <gio/gio.h>

#include <functional>

namespace platform::dbus {

enum class ChoiceKind { kSelectPort, kSetAutoScan };

// Queues the call: `carryOut` replies to `invocation` once it has done the choice.
void Choose(ChoiceKind kind, GDBusMethodInvocation* invocation, std::function<void()> carryOut);

}  // namespace platform::dbus
