/*
 * Adds a tooltip to a tray item by sitting as a message filter on the item's own D-Bus connection.
 * Incoming property calls for the item are sorted there: a Get of the tooltip is answered on the
 * spot and goes no further, while a GetAll passes on and is remembered by sender and serial. When
 * the reply to that GetAll leaves, it is matched by destination and reply serial and replaced by a
 * copy with the tooltip added. Say stores a new title under the lock shared with the filter, then
 * signals the change so that panels read it again.
 */
#include "frontends/gtk/TrayToolTip.h"

#include <mutex>
#include <set>
#include <utility>

namespace platform::gtk {
namespace {

constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kToolTip[] = "ToolTip";

// The call's argument at the index, when it is a string; "" otherwise.
std::string TextArgument(GDBusMessage* message, gsize index) {
  // The body is borrowed from the message, while the child below is a reference of its own and has
  // to be released. The count is checked before the child is taken, as an index past the end is an
  // error in GLib.
  GVariant* body = g_dbus_message_get_body(message);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) || g_variant_n_children(body) <= index) return "";
  GVariant* argument = g_variant_get_child_value(body, index);
  std::string text = g_variant_is_of_type(argument, G_VARIANT_TYPE_STRING) ? g_variant_get_string(argument, nullptr) : "";
  g_variant_unref(argument);
  return text;
}

}  // namespace

// The filter runs on the bus's own thread: what it reads is under the lock.
struct TrayToolTip::Served {
  std::string path;
  std::mutex lock;
  std::string title;
  std::set<std::pair<std::string, guint32>> askedForAll;  // GetAll calls not yet answered: sender, serial

  // (sa(iiay)ss): an icon name, its pictures, the title, a text; the item's icon stands for the first two.
  GVariant* Value() {
    // Takes the lock itself, and the mutex is not recursive, so callers must not hold it. The
    // title is copied into the variant, which is returned floating for the enclosing g_variant_new
    // or builder to take over.
    std::lock_guard<std::mutex> held(lock);
    return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         title.c_str(), "");
  }

  // The filter owns the message it is given: it returns that message or a replacement to let it
  // travel on, or null after releasing it to stop it.
  static GDBusMessage* Filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
    auto* served = static_cast<Served*>(data);
    return incoming ? served->Incoming(connection, message) : served->Outgoing(message);
  }

  GDBusMessage* Incoming(GDBusConnection* connection, GDBusMessage* message) {
    if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        g_strcmp0(g_dbus_message_get_path(message), path.c_str()) != 0 ||
        g_strcmp0(g_dbus_message_get_interface(message), kProperties) != 0 || TextArgument(message, 0) != kItemInterface)
      return message;
    const std::string member = g_dbus_message_get_member(message) ? g_dbus_message_get_member(message) : "";
    if (member == "GetAll") {
      const gchar* sender = g_dbus_message_get_sender(message);
      std::lock_guard<std::mutex> held(lock);
      // Noted before the call is passed on, so the entry is there by the time its reply can go
      // out.
      askedForAll.emplace(sender ? sender : "", g_dbus_message_get_serial(message));
      return message;
    }
    if (member != "Get" || TextArgument(message, 1) != kToolTip) return message;
    GDBusMessage* reply = g_dbus_message_new_method_reply(message);
    g_dbus_message_set_body(reply, g_variant_new("(v)", Value()));
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
    // Null stops the call here, so GDBus does not send a second answer; the reference held on it
    // must then be dropped.
    g_object_unref(message);
    return nullptr;
  }

  // The answer to a GetAll of the item's properties, with the tooltip among them.
  GDBusMessage* Outgoing(GDBusMessage* message) {
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    // Errors are looked at too, though they get no tooltip: a GetAll that fails must also lose its
    // entry in askedForAll, or the set would keep it.
    if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN && type != G_DBUS_MESSAGE_TYPE_ERROR) return message;
    {
      const gchar* destination = g_dbus_message_get_destination(message);
      std::lock_guard<std::mutex> held(lock);
      // Nothing erased means the reply answers some other call. The block ends before Value() is
      // called, which takes the same lock.
      if (askedForAll.erase({destination ? destination : "", g_dbus_message_get_reply_serial(message)}) == 0)
        return message;
    }
    GVariant* body = g_dbus_message_get_body(message);
    if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN || !body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(a{sv})")))
      return message;
    // A message on its way out may be locked against changes, so the tooltip goes into a copy. If
    // copying fails, the original reply leaves as it was.
    GDBusMessage* answered = g_dbus_message_copy(message, nullptr);
    if (!answered) return message;
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    GVariant* given = g_variant_get_child_value(body, 0);
    GVariantIter each;
    g_variant_iter_init(&each, given);
    while (GVariant* entry = g_variant_iter_next_value(&each)) {
      g_variant_builder_add_value(&properties, entry);
      g_variant_unref(entry);
    }
    g_variant_unref(given);
    g_variant_builder_add(&properties, "{sv}", kToolTip, Value());
    // g_variant_new takes the builder's contents and ends it, so no separate clearing follows.
    g_dbus_message_set_body(answered, g_variant_new("(a{sv})", &properties));
    g_object_unref(message);
    return answered;
  }
};

TrayToolTip::TrayToolTip(GDBusConnection* connection, const std::string& itemPath)
    : connection(G_DBUS_CONNECTION(g_object_ref(connection))), served(new Served{itemPath, {}, {}, {}}) {
  // The connection deletes Served once the filter is gone and no longer running, which is why the
  // destructor does not delete it.
  filter = g_dbus_connection_add_filter(connection, Served::Filter, served,
                                        +[](gpointer data) { delete static_cast<Served*>(data); });
}

TrayToolTip::~TrayToolTip() {
  g_dbus_connection_remove_filter(connection, filter);
  g_object_unref(connection);
}

void TrayToolTip::Say(const std::string& title) {
  {
    std::lock_guard<std::mutex> held(served->lock);
    // An unchanged title sends no signal. A new one is stored before the signal goes out, so a
    // panel that reads back at once gets it.
    if (served->title == title) return;
    served->title = title;
  }
  g_dbus_connection_emit_signal(connection, nullptr, served->path.c_str(), kItemInterface, "NewToolTip", nullptr,
                                nullptr);
}

}  // namespace platform::gtk
