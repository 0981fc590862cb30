#include "frontends/dbus/Properties.h"

#include <cstring>

#include "system/EscapedText.h"

namespace platform::dbus {
namespace {

struct Described {
  control::Part part;
  const char* name;
  const char* type;
};

constexpr Described kProperties[] = {
    {control::Part::kSwitchPresent, "SwitchPresent", "b"}, {control::Part::kPortCount, "PortCount", "u"},
    {control::Part::kAvailablePorts, "AvailablePorts", "au"}, {control::Part::kSelectedPort, "SelectedPort", "u"},
    {control::Part::kSettledPort, "SettledPort", "u"},     {control::Part::kAutoScan, "AutoScan", "b"},
    {control::Part::kSwitch, "Switch", "a{sv}"},           {control::Part::kHotKeys, "HotKeys", "a(us)"},
};

const Described& DescriptionOf(control::Part part) {
  for (const Described& described : kProperties)
    if (described.part == part) return described;
  return kProperties[0];
}

}  // namespace

const char* PropertyName(control::Part part) { return DescriptionOf(part).name; }

std::optional<control::Part> PartNamed(const char* name) {
  for (const Described& described : kProperties)
    if (std::strcmp(described.name, name) == 0) return described.part;
  return std::nullopt;
}

GVariant* ValueOf(const control::SwitchState& state, control::Part part) {
  switch (part) {
    case control::Part::kSwitchPresent:
      return g_variant_new_boolean(state.switchPresent);
    case control::Part::kPortCount:
      return g_variant_new_uint32(state.portCount);
    case control::Part::kAvailablePorts: {
      GVariantBuilder ports;
      g_variant_builder_init(&ports, G_VARIANT_TYPE("au"));
      for (unsigned port : state.availablePorts) g_variant_builder_add(&ports, "u", port);
      return g_variant_builder_end(&ports);
    }
    case control::Part::kSelectedPort:
      return g_variant_new_uint32(state.selectedPort);
    case control::Part::kSettledPort:
      return g_variant_new_uint32(state.settledPort);
    case control::Part::kAutoScan:
      return g_variant_new_boolean(state.autoScan);
    case control::Part::kSwitch: {
      GVariantBuilder device;
      g_variant_builder_init(&device, G_VARIANT_TYPE("a{sv}"));
      if (!state.device.kind.empty()) {
        g_variant_builder_add(&device, "{sv}", "kind", g_variant_new_string(state.device.kind.c_str()));
        g_variant_builder_add(&device, "{sv}", "vendor-id", g_variant_new_uint16(state.device.vendorID));
        g_variant_builder_add(&device, "{sv}", "product-id", g_variant_new_uint16(state.device.productID));
      }
      return g_variant_builder_end(&device);
    }
    case control::Part::kHotKeys: {
      GVariantBuilder keys;
      g_variant_builder_init(&keys, G_VARIANT_TYPE("a(us)"));
      for (const auto& [port, key] : state.hotKeys) g_variant_builder_add(&keys, "(us)", port, key.c_str());
      return g_variant_builder_end(&keys);
    }
  }
  return nullptr;
}

GVariant* MonitorsValue(const std::vector<displays::FoundMonitor>& monitors) {
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("a(isssqaq)"));
  for (const displays::FoundMonitor& monitor : monitors) {
    GVariantBuilder inputs;
    g_variant_builder_init(&inputs, G_VARIANT_TYPE("aq"));
    for (std::uint16_t input : monitor.inputs) g_variant_builder_add(&inputs, "q", input);
    g_variant_builder_add(&all, "(isssqaq)", monitor.bus, monitor.manufacturer.c_str(), monitor.model.c_str(),
                          monitor.serial.c_str(), monitor.currentInput.value_or(0), &inputs);
  }
  return g_variant_builder_end(&all);
}

bool TakeValue(control::SwitchState& state, control::Part part, GVariant* value) {
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE(DescriptionOf(part).type))) return false;
  switch (part) {
    case control::Part::kSwitchPresent:
      state.switchPresent = g_variant_get_boolean(value);
      break;
    case control::Part::kPortCount:
      state.portCount = g_variant_get_uint32(value);
      break;
    case control::Part::kAvailablePorts: {
      state.availablePorts.clear();
      GVariantIter ports;
      g_variant_iter_init(&ports, value);
      guint32 port = 0;
      while (g_variant_iter_next(&ports, "u", &port)) state.availablePorts.push_back(port);
      break;
    }
    case control::Part::kSelectedPort:
      state.selectedPort = g_variant_get_uint32(value);
      break;
    case control::Part::kSettledPort:
      state.settledPort = g_variant_get_uint32(value);
      break;
    case control::Part::kAutoScan:
      state.autoScan = g_variant_get_boolean(value);
      break;
    case control::Part::kSwitch: {
      state.device = {};
      const gchar* kind = nullptr;
      if (g_variant_lookup(value, "kind", "&s", &kind)) state.device.kind = Escaped(kind);
      g_variant_lookup(value, "vendor-id", "q", &state.device.vendorID);
      g_variant_lookup(value, "product-id", "q", &state.device.productID);
      break;
    }
    case control::Part::kHotKeys: {
      state.hotKeys.clear();
      GVariantIter keys;
      g_variant_iter_init(&keys, value);
      guint32 port = 0;
      const gchar* key = nullptr;
      while (g_variant_iter_next(&keys, "(u&s)", &port, &key)) state.hotKeys.emplace_back(port, Escaped(key));
      break;
    }
  }
  return true;
}

std::vector<control::Part> TakeValues(control::SwitchState& state, GVariant* values) {
  std::vector<control::Part> parts;
  GVariantIter each;
  g_variant_iter_init(&each, values);
  const gchar* name = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&each, "{&sv}", &name, &value)) {
    std::optional<control::Part> part = PartNamed(name);
    if (part && TakeValue(state, *part, value)) parts.push_back(*part);
    g_variant_unref(value);
  }
  return parts;
}

std::vector<control::Part> TakeChanges(control::SwitchState& state, GVariant* parameters) {
  GVariant* values = g_variant_get_child_value(parameters, 1);
  std::vector<control::Part> parts = TakeValues(state, values);
  g_variant_unref(values);
  return parts;
}

}  // namespace platform::dbus
