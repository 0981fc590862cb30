// The interface's properties as D-Bus values, both ways: the service reads them off the
// switch's state, the command line puts them back into one.
#pragma once

#include <gio/gio.h>

#include <optional>

#include "control/SwitchState.h"

namespace platform::dbus {

const char* PropertyName(control::Part part);
std::optional<control::Part> PartNamed(const char* name);

// A new floating value of the part.
GVariant* ValueOf(const control::SwitchState& state, control::Part part);
// Puts the value into the state; false when it is not of the part's type.
bool TakeValue(control::SwitchState& state, control::Part part, GVariant* value);

}  // namespace platform::dbus
