// control::SelectPort for a test whose port has no monitors to set first: the outcome is told
// before SelectPort returns.
#pragma once

#include <utility>

#include "control/Control.h"

inline platform::control::Outcome SelectPortNow(unsigned port) {
  platform::control::Outcome outcome{platform::control::Refusal::kMenuRefused, "not told"};
  platform::control::SelectPort(port, [&outcome](platform::control::Outcome told) { outcome = std::move(told); });
  return outcome;
}
