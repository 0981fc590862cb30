// The port hot keys: Control+Option plus one key per port.
#pragma once

#include <cstdint>

struct _HOT_KEY {
  int32_t keyCode;  // the platform's virtual key code
  char name[36];    // display name, NUL-terminated
};

// Reads the four records from "HOTKEY.CFG" in the working directory: true when all 160 bytes
// were read; else puts the defaults (Control+Option+1 to 4) in place, writes them back, false.
bool GetHotKeyConfiguration(_HOT_KEY* keys);
// Writes the four records to "HOTKEY.CFG": true when all 160 bytes were written.
bool SetHotKeyConfiguration(_HOT_KEY* keys);
// Registers the hot keys of the held switch's ports, removing every earlier registration.
void RegisterHotKeys();
