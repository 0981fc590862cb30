/*
 * Runs a status-notifier watcher on a bus and plays the panel towards the first item that
 * registers. Bus callbacks fill the item list and the signal counts; the panel's methods read
 * both, so all of them take the one mutex. Every request goes through Call, which addresses the
 * first item and blocks until the answer. Menu methods first read the item's Menu property for the
 * object path and then speak the menu protocol to it. Before an item has registered, the readers
 * give null or empty results.
 */
#include "TrayHost.h"

#include "Pictures.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

constexpr const char* kWatcherDescription = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// FALSE leaves out type annotations, while strings keep their quotes: the string Active prints as
// 'Active', and a plain number as its digits.
std::string Printed(GVariant* value) {
  gchar* printed = g_variant_print(value, FALSE);
  const std::string text = printed;
  g_free(printed);
  return text;
}

// One menu entry of a layout, (ia{sv}av), with its children after it.
void ReadLayout(GVariant* layout, std::vector<TrayMenuItem>& into, bool isRoot) {
  gint32 id = 0;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  // The @ formats hand out new references to the two containers, which is why both are released at
  // the end.
  g_variant_get(layout, "(i@a{sv}@av)", &id, &properties, &children);
  // The root only holds the top-level entries and is no entry itself, so it is passed over and
  // just its children are listed.
  if (!isRoot) {
    TrayMenuItem item;
    item.id = id;
    const gchar* text = nullptr;
    // The text is borrowed from the properties, so it has to be copied before they are released. A
    // label "_Quit" comes out as "Quit".
    if (g_variant_lookup(properties, "label", "&s", &text))
      for (const gchar* c = text; *c; ++c)
        if (*c != '_') item.label += *c;
    const gchar* type = nullptr;
    item.separator = g_variant_lookup(properties, "type", "&s", &type) && std::string(type) == "separator";
    // GLib writes a gboolean, which is as wide as an int, so a C++ bool cannot receive it
    // directly. When a key is missing the lookup fails and the item keeps its default of true.
    gboolean flag = TRUE;
    if (g_variant_lookup(properties, "enabled", "b", &flag)) item.enabled = flag;
    if (g_variant_lookup(properties, "visible", "b", &flag)) item.visible = flag;
    gint32 state = 0;
    // Only state 1 counts as checked; 0, any other number and a missing property all give false.
    item.checked = g_variant_lookup(properties, "toggle-state", "i", &state) && state == 1;
    into.push_back(item);
  }
  GVariantIter iter;
  g_variant_iter_init(&iter, children);
  // Children follow their parent depth first in one flat list: entry 1 with child 2, then entry 3,
  // gives 1, 2, 3. The nesting itself is not kept. Each child is a variant box around the entry,
  // so box and content are two references to release.
  while (GVariant* child = g_variant_iter_next_value(&iter)) {
    GVariant* entry = g_variant_get_variant(child);
    ReadLayout(entry, into, false);
    g_variant_unref(entry);
    g_variant_unref(child);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
}

}  // namespace

// Members are built in the order of their declaration, so the mutex, the list and the counts exist
// before the service can run this set-up.
TrayHost::TrayHost(const std::string& busAddress)
    : service(busAddress, kWatcherName, [this](GDBusConnection* connection) {
        GDBusNodeInfo* description = g_dbus_node_info_new_for_xml(kWatcherDescription, nullptr);
        // No setter is given because the description declares its properties as read-only. The
        // callbacks are static and get the host back from the user data, which is "this".
        static const GDBusInterfaceVTable vtable{OnMethod, OnProperty, nullptr, {}};
        g_dbus_connection_register_object(connection, kWatcherPath, description->interfaces[0], &vtable, this,
                                          nullptr, nullptr);
        // The registration holds its own reference to the interface description, so ours can go at
        // once.
        g_dbus_node_info_unref(description);
        // The item's signals are counted as they arrive, in order with the replies: once a call
        // returns, every signal sent before its reply is counted.
        GVariant* added = g_dbus_connection_call_sync(
            connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
            g_variant_new("(s)", (std::string("type='signal',interface='") + kItemInterface + "'").c_str()), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        // A bus delivers broadcast signals only to connections with a matching rule. The rule
        // names the interface and no sender, so signals from any item are let through.
        if (added) g_variant_unref(added);
        // GDBus runs filters on its own message thread, not on the one that makes the calls, hence
        // the lock in CountSignals.
        g_dbus_connection_add_filter(connection, CountSignals, this, nullptr);
      }) {}

// Handles both register methods. A host's registration is merely acknowledged, as the host
// property is true from the start. Items are appended without a search for duplicates, so
// ItemCount counts registrations.
void TrayHost::OnMethod(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* host = static_cast<TrayHost*>(data);
  if (std::string(method) == "RegisterStatusNotifierItem") {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    // Items name either their object path (on the caller's connection) or a bus name.
    std::lock_guard<std::mutex> hold(host->mutex);
    // A path "/Tray" sent by ":1.7" is kept as (":1.7", "/Tray"); a bus name is kept with the
    // protocol's usual path.
    if (service[0] == '/')
      host->items.emplace_back(sender, service);
    else
      host->items.emplace_back(service, "/StatusNotifierItem");
  }
  // The reply goes out after the item is in the list, so a caller that has its answer can already
  // be found by Item.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* TrayHost::OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                               GError**, gpointer data) {
  auto* host = static_cast<TrayHost*>(data);
  const std::string name = property;
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  // What remains is the list of items, since GDBus asks only for declared properties. Bus name and
  // path are joined without a separator: ":1.7/Tray".
  GVariantBuilder registered;
  g_variant_builder_init(&registered, G_VARIANT_TYPE("as"));
  std::lock_guard<std::mutex> hold(host->mutex);
  for (const auto& [bus, path] : host->items) g_variant_builder_add(&registered, "s", (bus + path).c_str());
  return g_variant_builder_end(&registered);
}

// A filter sees outgoing messages too, so the direction is tested first. The message must be
// returned for it to travel on; null would drop it.
GDBusMessage* TrayHost::CountSignals(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_SIGNAL &&
      g_strcmp0(g_dbus_message_get_interface(message), kItemInterface) == 0) {
    auto* host = static_cast<TrayHost*>(data);
    std::lock_guard<std::mutex> hold(host->mutex);
    ++host->signalsSeen[g_dbus_message_get_member(message)];
  }
  return message;
}

// Returns a copy, so the lock is free again before any call over the bus. Holding it while waiting
// for a reply could block the filter that has to let the reply through.
std::optional<std::pair<std::string, std::string>> TrayHost::Item() {
  std::lock_guard<std::mutex> hold(mutex);
  if (items.empty()) return std::nullopt;
  return items.front();
}

size_t TrayHost::ItemCount() {
  std::lock_guard<std::mutex> hold(mutex);
  return items.size();
}

GVariant* TrayHost::Call(const std::string& path, const char* interface, const char* method, GVariant* parameters,
                         const GVariantType* reply) {
  const auto item = Item();
  GDBusConnection* connection = service.Connection();
  if (!item || !connection) {
    // The parameters arrive as a floating reference that a call would consume. Without a call they
    // are sunk and released here, so the caller never frees them.
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  // Waits at most 5000 milliseconds. An error reply, a timeout and a reply of another type than
  // asked for all end as null.
  return g_dbus_connection_call_sync(connection, item->first.c_str(), path.c_str(), interface, method, parameters,
                                     reply, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
}

GVariant* TrayHost::PropertyValue(const std::string& property) {
  const auto item = Item();
  if (!item) return nullptr;
  GVariant* reply = Call(item->second, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kItemInterface, property.c_str()), G_VARIANT_TYPE("(v)"));
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  // Unpacking the box gives a reference of its own, so the value outlives the reply.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

std::string TrayHost::ItemString(const std::string& property) {
  GVariant* value = PropertyValue(property);
  if (!value) return "";
  std::string text;
  // Menu is an object path and IconName a string, so both types are read; a value of another type
  // gives "".
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
    text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  return text;
}

std::string TrayHost::PrintedProperty(const std::string& property) {
  GVariant* value = PropertyValue(property);
  if (!value) return "";
  const std::string text = Printed(value);
  g_variant_unref(value);
  return text;
}

std::map<std::string, std::string> TrayHost::AllProperties() {
  std::map<std::string, std::string> all;
  const auto item = Item();
  if (!item) return all;
  GVariant* reply = Call(item->second, "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", kItemInterface),
                         G_VARIANT_TYPE("(a{sv})"));
  if (!reply) return all;
  GVariantIter* each = nullptr;
  g_variant_get(reply, "(a{sv})", &each);
  const gchar* name = nullptr;
  GVariant* value = nullptr;
  // The name is borrowed from the reply, but each value is a new reference that this loop has to
  // release.
  while (g_variant_iter_next(each, "{&sv}", &name, &value)) {
    all[name] = Printed(value);
    g_variant_unref(value);
  }
  g_variant_iter_free(each);
  g_variant_unref(reply);
  return all;
}

int TrayHost::SignalsSeen(const std::string& member) {
  std::lock_guard<std::mutex> hold(mutex);
  // Looks up with find, so that asking for a signal never seen adds no entry.
  const auto seen = signalsSeen.find(member);
  return seen == signalsSeen.end() ? 0 : seen->second;
}

std::string TrayHost::IconFile() {
  const std::string folder = ItemString("IconThemePath"), name = ItemString("IconName");
  if (folder.empty() || name.empty()) return "";
  // The themed place wins over the plain one: for folder /a and name b,
  // /a/hicolor/128x128/apps/b.png is tried before /a/b.png.
  for (const std::string& file : {folder + "/hicolor/128x128/apps/" + name + ".png", folder + "/" + name + ".png"})
    if (fs::exists(file)) return file;
  return "";
}

std::vector<TrayMenuItem> TrayHost::OpenMenu() {
  const std::string menu = ItemString("Menu");
  std::vector<TrayMenuItem> entries;
  if (menu.empty()) return entries;
  // Id 0 is the root. The call comes before the layout so that the program can bring its menu up
  // to date; the answer is not needed, as the layout is read either way.
  GVariant* shown = Call(menu, kMenuInterface, "AboutToShow", g_variant_new("(i)", 0), G_VARIANT_TYPE("(b)"));
  if (!shown) return entries;
  g_variant_unref(shown);
  // Depth -1 asks for all levels, and the empty name list for all properties.
  GVariant* reply = Call(menu, kMenuInterface, "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                         G_VARIANT_TYPE("(u(ia{sv}av))"));
  if (!reply) return entries;
  // Child 0 is the layout's revision number, child 1 the root entry.
  GVariant* layout = g_variant_get_child_value(reply, 1);
  ReadLayout(layout, entries, true);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

void TrayHost::ClickMenuItem(int id) {
  const std::string menu = ItemString("Menu");
  // Sends the event with a dummy value and timestamp 0, and waits for the reply, so signals the
  // item sent before replying are counted on return.
  GVariant* reply = Call(menu, kMenuInterface, "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
  if (reply) g_variant_unref(reply);
}

bool TrayHost::Activate() { return ActivateBy("Activate"); }

bool TrayHost::SecondaryActivate() { return ActivateBy("SecondaryActivate"); }

bool TrayHost::ActivateAt(const std::string& path) {
  GVariant* reply = Item() ? Call(path, kItemInterface, "Activate", g_variant_new("(ii)", 10, 10), nullptr) : nullptr;
  if (reply) g_variant_unref(reply);
  return reply != nullptr;
}

// The two numbers are a screen position, which the protocol wants with a click. After the release
// the pointer is only compared with null, not followed.
bool TrayHost::ActivateBy(const char* method) {
  const auto item = Item();
  GVariant* reply = item ? Call(item->second, kItemInterface, method, g_variant_new("(ii)", 10, 10), nullptr) : nullptr;
  if (reply) g_variant_unref(reply);
  return reply != nullptr;
}

bool TrayHost::IconShows(const std::string& art) {
  const std::string file = IconFile();
  GdkPixbuf* shown = file.empty() ? nullptr : gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  // The art is a file name with its extension, added to the path as it stands. No icon file, or
  // one that cannot be loaded, gives false.
  const bool shows = shown && OpaqueMatch(shown, ORRENDEL_SOURCE_DIR "/icons/" + art) > 0.99;
  if (shown) g_object_unref(shown);
  return shows;
}
