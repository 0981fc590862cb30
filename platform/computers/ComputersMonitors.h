// The monitors the computers' file names, switched with the KVM switch
// (displays/MonitorSwitching.h): a port's monitors are the file's as it stands at each switch, so
// an edit is taken at the next one. They are handed over once the file names a monitor, at start
// or when the file changes to name one, so that a run without monitors loads and follows nothing.
// Main thread.
#pragma once

namespace platform::computers {

void SwitchTheComputersMonitors();

}  // namespace platform::computers
