// The switch driven from outside the desktop's own windows (the D-Bus interface, the orrendel
// command line), acting only through the user side as a person would, and reading what a person
// sees (SwitchState). The state is kept up to date by the events that change it: the Dock tile's
// image, a Dock menu opened or chosen from, a device held or let go, a hot key (un)registered.
// After each change that can alter the Dock menu, the menu is opened again through the user
// side, as a person looking at it would: only its populate event brings the auto-scan item's
// text and the ports' marks up to date. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "control/SwitchState.h"

namespace platform::control {

// Starts following the events (once per process); the first read-out is taken on the event
// loop's next pass.
void Start();

const SwitchState& State();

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

// "Computer N" of the Dock menu, as the menu was read last: `done` is told the outcome once the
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

// Calls the observer after each change of the state, with the parts that changed.
void OnStateChange(std::function<void(const std::vector<Part>&)> observer);

}  // namespace platform::control
