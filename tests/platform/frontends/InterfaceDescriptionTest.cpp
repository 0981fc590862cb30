// The interface's properties as the installed XML describes them, against the one table of the
// state's parts that the service, the command line and the change detection all go through.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>

#include "control/SwitchState.h"
#include "frontends/dbus/Properties.h"

namespace control = platform::control;

namespace {

TEST(InterfaceDescription, TheInstalledXmlHasEachPartAsAReadOnlyPropertyOfItsTypeInItsOrder) {
  gchar* xml = nullptr;
  ASSERT_TRUE(g_file_get_contents(ORRENDEL_DBUS_XML_FILE, &xml, nullptr, nullptr)) << ORRENDEL_DBUS_XML_FILE;
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &error);
  g_free(xml);
  ASSERT_TRUE(node) << error->message;
  GDBusInterfaceInfo* interface = g_dbus_node_info_lookup_interface(node, "org.orrendel.Orrendel1");
  ASSERT_TRUE(interface);
  size_t index = 0;
  for (const control::PartDescription& part : control::PartDescriptions()) {
    GDBusPropertyInfo* property = interface->properties[index++];
    ASSERT_TRUE(property) << "no property for " << part.property;
    EXPECT_STREQ(property->name, part.property);
    EXPECT_STREQ(property->signature, part.type) << part.property;
    EXPECT_EQ(property->flags, G_DBUS_PROPERTY_INFO_FLAGS_READABLE) << part.property;
  }
  // After the parts, the one served apart from the state, of the type its value has.
  GDBusPropertyInfo* monitors = interface->properties[index++];
  ASSERT_TRUE(monitors) << "no property for " << platform::dbus::kMonitorsProperty;
  EXPECT_STREQ(monitors->name, platform::dbus::kMonitorsProperty);
  GVariant* value = g_variant_ref_sink(platform::dbus::MonitorsValue({}));
  EXPECT_STREQ(monitors->signature, g_variant_get_type_string(value));
  g_variant_unref(value);
  EXPECT_EQ(monitors->flags, G_DBUS_PROPERTY_INFO_FLAGS_READABLE);
  EXPECT_EQ(interface->properties[index], nullptr) << "a property that is neither a part of the state nor served apart";
  g_dbus_node_info_unref(node);
}

// A state in which every part differs from a state of none.
control::SwitchState EveryPartSet() {
  control::SwitchState state;
  state.switchPresent = true;
  state.portCount = 4;
  state.availablePorts = {1, 2, 4};
  state.selectedPort = 2;
  state.settledPort = 2;
  state.autoScan = true;
  state.device = {"hid", 0x10D5, 0x5500};
  state.hotKeys = {{1, "Ctrl+Alt+1"}, {2, "Ctrl+Alt+2"}};
  state.computerNames = {{2, "Work laptop"}};
  state.hotKeyStates = {{1, "grabbed", "Ctrl+Alt+1", 0}, {2, "same-key", "Ctrl+Alt+1", 1}};
  return state;
}

TEST(InterfaceDescription, EachPartIsAValueOfItsTypeThatReadsBackAndIsComparedOnItsOwn) {
  const control::SwitchState set = EveryPartSet();
  EXPECT_EQ(control::Differences({}, set), control::AllParts()) << "each part told apart";
  control::SwitchState read;
  for (const control::PartDescription& part : control::PartDescriptions()) {
    GVariant* value = g_variant_ref_sink(platform::dbus::ValueOf(set, part.part));
    EXPECT_STREQ(g_variant_get_type_string(value), part.type) << part.property;
    EXPECT_TRUE(platform::dbus::TakeValue(read, part.part, value)) << part.property;
    g_variant_unref(value);
  }
  EXPECT_EQ(read, set);
}

}  // namespace
