// The interface's properties as D-Bus values, both ways: the service reads them off the
// switch's state, the command line puts them back into one.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <vector>

#include "control/SwitchState.h"
#include "displays/DisplayBackend.h"

namespace platform::dbus {

const char* PropertyName(control::Part part);
std::optional<control::Part> PartNamed(const char* name);

// A new floating value of the part.
GVariant* ValueOf(const control::SwitchState& state, control::Part part);
// Puts the value into the state; false when it is not of the part's type.
bool TakeValue(control::SwitchState& state, control::Part part, GVariant* value);
// Puts the properties' values (a{sv}, as GetAll answers) into the state: the parts taken.
// Names that are not the interface's and values of other types are left out.
std::vector<control::Part> TakeValues(control::SwitchState& state, GVariant* values);
// The same for the values of a PropertiesChanged (its parameters, of the type (sa{sv}as)).
std::vector<control::Part> TakeChanges(control::SwitchState& state, GVariant* parameters);

// The monitors found, as the property Monitors (a(isssqaq)): each one's bus, manufacturer,
// model and serial, its input at detection (0 when it did not say) and the inputs it offers.
constexpr const char* kMonitorsProperty = "Monitors";
GVariant* MonitorsValue(const std::vector<displays::FoundMonitor>& monitors);

}  // namespace platform::dbus
