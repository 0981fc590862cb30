// How the switch was asked to move, noted where Orrendel starts it (the hot key's event reaching
// the program, a Dock menu choice from the tray or tile, the interface's SelectPort, the command
// line), so that what runs once the switch has settled can tell a person's choice from the
// switch moving by itself (its own button, auto-scan): that is "switch".
#pragma once

namespace platform {

enum class SwitchSource { kHotKey, kMenu, kDBus, kCommandLine, kSwitch };

// "hotkey", "menu", "dbus", "command-line", "switch".
const char* SwitchSourceName(SwitchSource source);

// Noted at the seam, before the switch is started; the port when the seam knows it (0 when not).
void NoteSwitchAskedFor(SwitchSource source, unsigned port = 0);

// The source of the switch now settled on the port: the last one noted (for this port, or for
// a port not known), taken so that the next settling nobody asked for is "switch".
SwitchSource TakeSwitchSource(unsigned settledPort);

}  // namespace platform
