// The hot keys a desktop's own shortcuts stand for: each port's key, the command that switches
// to the port, and the key in the syntaxes of the desktops that bind commands to keys.
#pragma once

#include <string>
#include <vector>

#include "system/MacTypes.h"

namespace platform::shortcuts {

struct PortKey {
  unsigned port;
  UInt32 keyCode;    // the virtual key code
  UInt32 modifiers;  // controlKey, optionKey, shiftKey, cmdKey
  bool operator==(const PortKey&) const = default;
};

// The hot keys registered now, by port.
std::vector<PortKey> HotKeysInForce();

// How to run this Orrendel from a desktop's shortcut. The command on PATH ("orrendel", as
// installed: /usr/bin/orrendel) when it is this executable, so that an upgrade that moves the
// bundle keeps it working; else this executable's resolved path (a build tree). Quoted for a
// shell where it has to be.
std::string ProgramCommand();
// "PROGRAM switch N".
std::string SwitchCommand(unsigned port);
// Whether the command is an Orrendel's "switch N" for the port, wherever that Orrendel lies.
bool IsSwitchCommand(const std::string& command, unsigned port);

// The hot keys of the state's read-out (each port's key as the settings dialog names it, as
// "orrendel status" shows them): the keys read back, and a line for each one that names no key
// of the keyboard (a trigger a desktop's shortcuts service named its own way).
struct NamedKeys {
  std::vector<PortKey> keys;
  std::vector<std::string> unknown;
};
NamedKeys KeysNamed(const std::vector<std::pair<unsigned, std::string>>& hotKeys);

}  // namespace platform::shortcuts
