// The switch driven from outside the desktop's own windows (the D-Bus interface, the orrendel
// command line), acting only through the user side as a person would, and reading what a person
// sees (SwitchState). The state is kept up to date by the events that change it: a Dock menu
// opened (its ports' marks, the auto-scan item's text by its key), a choice from it that reached
// the switch (the port chosen, auto-scan turned over), the Dock tile showing a port (the switch
// settled there, also when it moved by itself), a device held or let go, a hot key
// (un)registered. The menu is opened again through the user side, as a person would, only where
// nothing else tells what it shows: at the start and when the devices held change; its populate
// event has the program read the switch. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "control/SwitchState.h"

namespace platform::control {

// Starts following the events (once per process); the first read-out is taken on the event
// loop's next pass.
void Start();

const SwitchState& State();

// The held switch's own port count, whichever of its computers are on (the Dock menu lists only
// the ports whose computer is on): the program registers a port hot key for each of the switch's
// ports whenever it opens one. 0 when no port hot key is registered.
unsigned PortCountOfHotKeys();

// Why an action was refused; kDone when it was carried out.
enum class Refusal { kDone, kNoSwitch, kNoSuchPort, kInvalidPort, kPortUnavailable, kMenuRefused, kNoWindow,
                     kSwitchDidNotAnswer };
struct Outcome {
  Refusal refusal = Refusal::kDone;
  std::string message;  // a sentence for the person
};

// What a refusal's sentence says besides its kind: the port asked for, the switch's port
// count, the Dock menu's status.
struct RefusalValues {
  unsigned port = 0;
  unsigned portCount = 0;
  int status = 0;
};
// The sentence of a refusal (not kDone) in the language of this process: the interface says it
// in the running Orrendel's, the command line in that of the person who typed the command.
std::string SayRefusal(Refusal refusal, const RefusalValues& values);

// "Computer N" of the Dock menu, as the menu was read last (read again first when it did not list
// the port: the computer may have been turned on since): `done` is told the outcome once the
// program has sent the command to the switch, which is later when the monitors are switched
// first (carbon/SwitchGate.h); on the main thread.
void SelectPort(unsigned port, std::function<void(Outcome)> done);
// The Dock menu's auto-scan item, chosen only when its state differs from on.
Outcome SetAutoScan(bool on);
// The application shown, as a click on its tile does: the settings window comes forward;
// refused (kNoWindow) when no front end shows windows to a person.
Outcome ShowSettings();
// The application's quit command.
void Quit();

// Every port's hot key as it is now, by port (the state's hotKeyStates, read afresh).
std::vector<PortHotKeyState> PortHotKeyStates();
// The port's key with what became of it, in the language of this process: "Ctrl+Alt+2 (working)".
std::string DescribeHotKey(const PortHotKeyState& hotKey);

// Calls the observer after each change of the state, with the parts that changed.
void OnStateChange(std::function<void(const std::vector<Part>&)> observer);

}  // namespace platform::control
