// The interface's errors: the D-Bus error name of each refusal of the control, and the refusal
// an error name stands for, so that a client can say it in its own person's language.
#pragma once

#include <optional>
#include <string_view>

#include "control/Control.h"

namespace platform::dbus {

// The error name of a refusal (not kDone).
const char* ErrorNameOf(control::Refusal refusal);
// The refusal of an error name; none for a name the interface does not give.
std::optional<control::Refusal> RefusalNamed(std::string_view errorName);

}  // namespace platform::dbus
