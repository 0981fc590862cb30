/*
 * Holds one process-wide gate through which a port's event passes before it is delivered, and
 * turns four-character codes into port numbers.
 */
#include "carbon/SwitchGate.h"

#include <utility>

namespace platform::carbon {
namespace {

constexpr unsigned kMostPorts = 4;

SwitchGate& TheGate() {
  static auto* gate = new SwitchGate;  // to the end of the process: deliveries may still reach it
  return *gate;
}

// The codes run consecutively, so 'PCH3' less 'PCH1' plus 1 gives port 3.
unsigned PortFrom(UInt32 code, UInt32 first) { return code >= first && code < first + kMostPorts ? code - first + 1 : 0; }

}  // namespace

void SetSwitchGate(SwitchGate gate) { TheGate() = std::move(gate); }

void DeliverThroughSwitchGate(unsigned port, std::function<void()> deliver) {
  if (!TheGate()) return deliver();
  TheGate()(port, std::move(deliver));
}

unsigned PortOfHotKeySignature(OSType signature) { return PortFrom(signature, 'PCH1'); }

unsigned PortOfMenuCommand(UInt32 command) { return PortFrom(command, 'SPC1'); }

}  // namespace platform::carbon
