// The interface's own PropertiesChanged as the command line reads it for watch and switch
// --wait, from whoever owns the name: no more parts are taken than values were given, and the
// texts taken hold no control character.
#include <cstdlib>

#include "FuzzSupport.h"
#include "frontends/dbus/Properties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GVariant* parameters = fuzzing::MessageOf("(sa{sv}as)", data, size);
  if (!parameters) return 0;
  platform::control::SwitchState state;
  const std::vector<platform::control::Part> parts = platform::dbus::TakeChanges(state, parameters);
  GVariant* values = g_variant_get_child_value(parameters, 1);
  if (parts.size() > g_variant_n_children(values)) std::abort();
  g_variant_unref(values);
  fuzzing::RequireNoControlCharacters(state.device.kind);
  for (const auto& [port, key] : state.hotKeys) fuzzing::RequireNoControlCharacters(key);
  g_variant_unref(parameters);
  return 0;
}
