// The port hot keys: Control+Option plus one key per port.
#pragma once

#include <cstddef>
#include <cstdint>

#include "carbon/HotKeys.h"

struct _HOT_KEY {
  int32_t keyCode;  // the platform's virtual key code
  char name[36];    // display name, NUL-terminated
};

// Room for a working directory that fits 256 bytes, "/" and "HOTKEY.CFG".
constexpr size_t kHotKeyPathSize = 256 + sizeof "/HOTKEY.CFG";

// The registration of each port's hot key, element i for port i+1, null when none; and
// whether a registration pass has run. Kept by RegisterHotKeys for the life of the process.
extern EventHotKeyRef eventHotKeyRef[4];
extern bool hotKeysRegistered;

// "HOTKEY.CFG" in the working directory: false when the working directory cannot be read
// into 256 bytes.
bool GetHotKeyFilePath(char (&path)[kHotKeyPathSize]);
// Reads the four records from "HOTKEY.CFG" in the working directory: true when all 160 bytes
// were read; else puts the defaults (Control+Option+1 to 4) in place and returns false, having
// written them back when the file was missing or short. A file that is there but cannot be
// read, or is not a regular file, is left as it is and named on standard error.
bool GetHotKeyConfiguration(_HOT_KEY* keys);
// Writes the four records to "HOTKEY.CFG": true when all 160 bytes were written. The file is
// replaced whole or not at all, flushed to the disk first; a write beyond the file-size limit
// fails as a short one does. One that could not be used is first kept as "HOTKEY.CFG.bad";
// a write that fails says why on standard error.
bool SetHotKeyConfiguration(_HOT_KEY* keys);
// Registers the hot keys of the held switch's ports, removing every earlier registration: at
// start-up and at OK in the settings.
void RegisterHotKeys();
// The same when discovery or the USB attachment opens a switch, unless the hot keys in force
// are already those of a pass for its port count.
void RegisterHotKeysForOpenedSwitch();
