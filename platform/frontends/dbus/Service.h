// The running Orrendel on the session bus: it owns org.orrendel.Orrendel and serves the
// interface org.orrendel.Orrendel1 (org.orrendel.Orrendel1.xml) at /org/orrendel/Orrendel,
// a front end of its own beside the desktop or the console: its methods act through the
// control of the switch (control/Control.h), which acts through the user side; its properties
// are that control's read-outs, and PropertiesChanged follows each change the read-outs see.
// Method calls run on the main thread, on GLib's context inside the event loop; the properties
// are read on a thread of their own (ServingThread.h), from the state published at each change.
#pragma once

#include <gio/gio.h>

namespace platform::dbus {

// What taking the name came to.
enum class Taken {
  kOwned,       // this process owns the name and serves the object
  kNoBus,       // no session bus: the process runs without the interface
  kHandedOver,  // another one runs: it was asked to show its settings; this process ends (0)
  kFailed,      // the name could not be had, or the running one has no window to show (a line
                // on standard error says why); ends (1)
};

// Before the program starts (so that a second one never opens the switch): connects to the
// session bus, registers the object, and owns the name without queueing, letting a later start
// with --replace take it (this one then quits). Owned by another: with replace, takes it from
// that one, which quits; without, calls its ShowSettings and prints that it runs (or says that
// it has no window).
Taken TakeTheName(bool replace);

// After the front end has started: follows the switch's state and serves the calls on GLib's
// context inside the event loop. Only after kOwned; without a bus, says so in one line on
// standard error once the event loop runs.
void Serve(Taken taken);

}  // namespace platform::dbus
