/*
 * Carries each part of the switch's state into a GVariant and back out of one. A part's
 * description holds a pointer to the state's member, and std::visit on it picks the Value or Take
 * overload for that member's type, so a new kind of member needs one of each. The Take overloads
 * rely on the value having the right type, which TakeValue checks first. TakeValues does this for
 * a whole dictionary, and TakeChanges unwraps a signal's dictionary for it.
 */
#include "frontends/dbus/Properties.h"

#include <cstring>
#include <variant>

#include "system/EscapedText.h"

namespace platform::dbus {
namespace {

// Each kind of value of the state as a D-Bus value of its part's type, and back.

GVariant* Value(bool on) { return g_variant_new_boolean(on); }
GVariant* Value(unsigned number) { return g_variant_new_uint32(number); }

GVariant* Value(const std::vector<unsigned>& ports) {
  GVariantBuilder builder;
  // The element type is given up front, so an empty list still becomes a well-formed empty array.
  g_variant_builder_init(&builder, G_VARIANT_TYPE("au"));
  for (unsigned port : ports) g_variant_builder_add(&builder, "u", port);
  return g_variant_builder_end(&builder);
}

GVariant* Value(const iokit::HeldDevice& device) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  // Without a kind the ids are left out too: the dictionary is then empty, and Take reads it back
  // as a default device.
  if (!device.kind.empty()) {
    g_variant_builder_add(&builder, "{sv}", "kind", g_variant_new_string(device.kind.c_str()));
    g_variant_builder_add(&builder, "{sv}", "vendor-id", g_variant_new_uint16(device.vendorID));
    g_variant_builder_add(&builder, "{sv}", "product-id", g_variant_new_uint16(device.productID));
  }
  return g_variant_builder_end(&builder);
}

GVariant* Value(const control::PortKeys& keys) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(us)"));
  for (const auto& [port, key] : keys) g_variant_builder_add(&builder, "(us)", port, key.c_str());
  return g_variant_builder_end(&builder);
}

GVariant* Value(const control::PortNames& names) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{us}"));
  for (const auto& [port, name] : names) g_variant_builder_add(&builder, "{us}", port, name.c_str());
  return g_variant_builder_end(&builder);
}

GVariant* Value(const std::vector<control::PortHotKeyState>& states) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ussu)"));
  for (const control::PortHotKeyState& key : states)
    g_variant_builder_add(&builder, "(ussu)", key.port, key.state.c_str(), key.key.c_str(), key.sameAs);
  return g_variant_builder_end(&builder);
}

void Take(GVariant* value, bool& on) { on = g_variant_get_boolean(value); }
void Take(GVariant* value, unsigned& number) { number = g_variant_get_uint32(value); }

void Take(GVariant* value, std::vector<unsigned>& ports) {
  // The value replaces what was there: [2, 3] taken over a list of [1] leaves [2, 3].
  ports.clear();
  GVariantIter each;
  g_variant_iter_init(&each, value);
  guint32 port = 0;
  while (g_variant_iter_next(&each, "u", &port)) ports.push_back(port);
}

void Take(GVariant* value, iokit::HeldDevice& device) {
  // A lookup that finds no such key, or a value of another type, leaves its target as it was; the
  // reset keeps an earlier device's kind and ids from showing through.
  device = {};
  const gchar* kind = nullptr;
  if (g_variant_lookup(value, "kind", "&s", &kind)) device.kind = Escaped(kind);
  g_variant_lookup(value, "vendor-id", "q", &device.vendorID);
  g_variant_lookup(value, "product-id", "q", &device.productID);
}

void Take(GVariant* value, control::PortKeys& keys) {
  keys.clear();
  GVariantIter each;
  g_variant_iter_init(&each, value);
  guint32 port = 0;
  const gchar* key = nullptr;
  while (g_variant_iter_next(&each, "(u&s)", &port, &key)) keys.emplace_back(port, Escaped(key));
}

// Keyed by port, so a port sent twice keeps the later name: 3 with "A", then 3 with "B", leaves
// "B", where the list of keys above would hold both pairs.
void Take(GVariant* value, control::PortNames& names) {
  names.clear();
  GVariantIter each;
  g_variant_iter_init(&each, value);
  guint32 port = 0;
  const gchar* name = nullptr;
  while (g_variant_iter_next(&each, "{u&s}", &port, &name)) names[port] = Escaped(name);
}

void Take(GVariant* value, std::vector<control::PortHotKeyState>& states) {
  states.clear();
  GVariantIter each;
  g_variant_iter_init(&each, value);
  guint32 port = 0, sameAs = 0;
  const gchar* name = nullptr;
  const gchar* key = nullptr;
  // The fields come in the order Value wrote them. Both strings point into the value and are not
  // freed here; the state keeps what Escaped returns.
  while (g_variant_iter_next(&each, "(u&s&su)", &port, &name, &key, &sameAs))
    states.push_back({port, Escaped(name), Escaped(key), sameAs});
}

}  // namespace

const char* PropertyName(control::Part part) { return control::DescriptionOf(part).property; }

std::optional<control::Part> PartNamed(const char* name) {
  for (const control::PartDescription& description : control::PartDescriptions())
    if (std::strcmp(description.property, name) == 0) return description.part;
  return std::nullopt;
}

GVariant* ValueOf(const control::SwitchState& state, control::Part part) {
  return std::visit([&](auto member) { return Value(state.*member); }, control::DescriptionOf(part).member);
}

GVariant* MonitorsValue(const std::vector<displays::FoundMonitor>& monitors) {
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("a(isssqaq)"));
  for (const displays::FoundMonitor& monitor : monitors) {
    GVariantBuilder inputs;
    g_variant_builder_init(&inputs, G_VARIANT_TYPE("aq"));
    for (std::uint16_t input : monitor.inputs) g_variant_builder_add(&inputs, "q", input);
    // The format's aq takes the builder itself and ends it, so inputs has no g_variant_builder_end
    // of its own. A monitor without a current input that offers 15 and 17 ends in 0, [15, 17].
    g_variant_builder_add(&all, "(isssqaq)", monitor.bus, monitor.manufacturer.c_str(), monitor.model.c_str(),
                          monitor.serial.c_str(), monitor.currentInput.value_or(0), &inputs);
  }
  return g_variant_builder_end(&all);
}

bool TakeValue(control::SwitchState& state, control::Part part, GVariant* value) {
  const control::PartDescription& description = control::DescriptionOf(part);
  // Checked before anything is written, so a mismatch leaves the state untouched.
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE(description.type))) return false;
  std::visit([&](auto member) { Take(value, state.*member); }, description.member);
  return true;
}
std::vector<control::Part> TakeValues(control::SwitchState& state, GVariant* values) {
  std::vector<control::Part> parts;
  GVariantIter each;
  g_variant_iter_init(&each, values);
  const gchar* name = nullptr;
  GVariant* value = nullptr;
  // The name points into the dictionary, but each value arrives as a new reference, released at
  // the end of the round whether it was taken or not.
  while (g_variant_iter_next(&each, "{&sv}", &name, &value)) {
    std::optional<control::Part> part = PartNamed(name);
    // A part is listed once its value is taken, even when it equals what the state already held.
    if (part && TakeValue(state, *part, value)) parts.push_back(*part);
    g_variant_unref(value);
  }
  return parts;
}

std::vector<control::Part> TakeChanges(control::SwitchState& state, GVariant* parameters) {
  // Child 0 is the interface's name and child 2 the invalidated names; neither is looked at here.
  GVariant* values = g_variant_get_child_value(parameters, 1);
  std::vector<control::Part> parts = TakeValues(state, values);
  g_variant_unref(values);
  return parts;
}

}  // namespace platform::dbus
