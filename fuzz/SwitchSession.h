// Holds a switch whose answers come from the input (FuzzedSwitch) by the given transport,
// and drives it the way the program does: status reads and commands, in an order and with
// arguments the input picks. At the end nothing may be left behind (Balanced). After every read that succeeded, the decoded record
// must hold what the program relies on (2 to 4 ports, a selected port 0 to 4); otherwise
// the session aborts, which libFuzzer keeps as a finding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzing {

void RunSession(const uint8_t* data, size_t size, int transport);

}  // namespace fuzzing
