// Before Orrendel starts the switch to a port itself (a port's hot key, a port's Dock menu
// choice), work may have to come first: the monitors switched while this computer is still
// their active input. The gate is handed the port and the delivery of the person's event; it
// delivers the event once its work is done or has failed, and the event loop keeps running
// meanwhile. Without a gate the event is delivered at once. Main thread.
#pragma once

#include <functional>

#include "system/MacTypes.h"

namespace platform::carbon {

using SwitchGate = std::function<void(unsigned port, std::function<void()> deliver)>;

// The gate from now on; an empty one removes it.
void SetSwitchGate(SwitchGate gate);

// The seam's one call where a port is asked for: delivers now, or through the gate.
void DeliverThroughSwitchGate(unsigned port, std::function<void()> deliver);

// The port a port hot key's signature ('PCH1' to 'PCH4') or a port's Dock menu command
// ('SPC1' to 'SPC4') asks for; 0 for anything else.
unsigned PortOfHotKeySignature(OSType signature);
unsigned PortOfMenuCommand(UInt32 command);

}  // namespace platform::carbon
