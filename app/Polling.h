// Status polling: while a switch is open, a timer on the main event loop reads its status
// every two seconds and updates the Dock tile.
#pragma once

#include "app/KVMSwitch.h"
#include "carbon/EventLoop.h"

// The poll timer; null when none runs. At most one exists.
extern EventLoopTimerRef theTimer;

// One tick: under the lock, unless the session is switched out, read the status and show the
// icon of the current port once the switch has settled on it (else the default icon).
void TimerFunction(EventLoopTimerRef timer, void* userData);

// Starts the poll timer (first tick after 5 s, then every 2 s) when none runs; a running timer
// goes on running. Called by discovery when a HID switch has been opened or a USB switch
// attached.
void StartPollTimer(_KVM_SWITCH* sw);
// Removes the poll timer when one runs and clears theTimer. Called by discovery, inside the
// lock, when the open switch has been removed.
void StopPollTimer();
