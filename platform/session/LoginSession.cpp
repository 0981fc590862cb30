/*
 * Follows this process's logind session over the system bus and passes changes of its Active
 * property on to the user side. Each step is an asynchronous GLib call whose callback starts the
 * next: the bus, the session's path, the signal subscription, the first read of Active. That read
 * and the later signals both end in Become, which drops a value equal to the last one. A failed
 * step ends the chain without a message. The object itself is the user data of the callbacks, so
 * it has to outlive them.
 */
#include "session/LoginSession.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "carbon/UserSide.h"
#include "glib/GLibLoop.h"

namespace platform::session {
namespace {

constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kManagerPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kSession[] = "org.freedesktop.login1.Session";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";

// The object path of a finished call's (o) reply; empty on an error.
std::string PathOf(GDBusConnection* bus, GAsyncResult* result) {
  GVariant* reply = g_dbus_connection_call_finish(bus, result, nullptr);
  if (!reply) return {};
  const char* path = nullptr;
  // The & makes path point into the reply, so it is copied before the unref can free it.
  g_variant_get(reply, "(&o)", &path);
  std::string found = path;
  g_variant_unref(reply);
  return found;
}

}  // namespace

LoginSession::LoginSession() {
  platform::glib::RunGLibInEventLoop();
  // Returns at once; bus stays null until GLib's main context runs OnBus.
  g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, OnBus, this);
}

void LoginSession::OnBus(GObject*, GAsyncResult* result, gpointer self) {
  auto* session = static_cast<LoginSession*>(self);
  session->bus = g_bus_get_finish(result, nullptr);
  if (!session->bus) return;  // no system bus: nothing to follow
  g_dbus_connection_call(session->bus, kLogind, kManagerPath, kManager, "GetSessionByPID",
                         g_variant_new("(u)", static_cast<guint32>(getpid())), G_VARIANT_TYPE("(o)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OnSessionByPID, session);
}

// A logind without GetSessionByPID, or a process outside any session's cgroup: the session the
// environment names.
void LoginSession::OnSessionByPID(GObject*, GAsyncResult* result, gpointer self) {
  auto* session = static_cast<LoginSession*>(self);
  const std::string path = PathOf(session->bus, result);
  if (!path.empty()) return session->Follow(path);
  const char* id = std::getenv("XDG_SESSION_ID");
  if (!id || !*id) return;
  g_dbus_connection_call(session->bus, kLogind, kManagerPath, kManager, "GetSession", g_variant_new("(s)", id),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OnSession, session);
}

void LoginSession::OnSession(GObject*, GAsyncResult* result, gpointer self) {
  auto* session = static_cast<LoginSession*>(self);
  const std::string path = PathOf(session->bus, result);
  if (!path.empty()) session->Follow(path);
}

void LoginSession::Follow(const std::string& sessionPath) {
  path = sessionPath;
  // Subscribing comes before the read, so that a change between the two still arrives as a signal.
  // The kSession argument matches the signal's first argument and keeps out changes to the
  // object's other interfaces.
  g_dbus_connection_signal_subscribe(bus, kLogind, kProperties, "PropertiesChanged", path.c_str(), kSession,
                                     G_DBUS_SIGNAL_FLAGS_NONE, OnPropertiesChanged, this, nullptr);
  ReadActive();
}

void LoginSession::ReadActive() {
  g_dbus_connection_call(bus, kLogind, path.c_str(), kProperties, "Get", g_variant_new("(ss)", kSession, "Active"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, OnActive, this);
}

void LoginSession::OnActive(GObject*, GAsyncResult* result, gpointer self) {
  auto* session = static_cast<LoginSession*>(self);
  GVariant* reply = g_dbus_connection_call_finish(session->bus, result, nullptr);
  if (!reply) return;
  GVariant* value = nullptr;
  // Unpacking "v" gives a reference of its own to the inner value, which is why value and reply
  // are each released.
  g_variant_get(reply, "(v)", &value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) session->Become(g_variant_get_boolean(value));
  g_variant_unref(value);
  g_variant_unref(reply);
}

// Active comes with its new value, or only as invalidated, to be read again.
void LoginSession::OnPropertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                       GVariant* parameters, gpointer self) {
  auto* session = static_cast<LoginSession*>(self);
  GVariant* changed = nullptr;
  const gchar** invalidated = nullptr;
  // The interface name is skipped, as the subscription has already matched it. The dictionary
  // comes as a new reference; the invalidated names are a new array of borrowed strings, so the
  // array alone is freed.
  g_variant_get(parameters, "(&s@a{sv}^a&s)", nullptr, &changed, &invalidated);
  gboolean nowActive = FALSE;
  if (g_variant_lookup(changed, "Active", "b", &nowActive)) {
    session->Become(nowActive);
  } else if (invalidated && g_strv_contains(invalidated, "Active")) {
    session->ReadActive();
  }
  g_free(invalidated);
  g_variant_unref(changed);
}

// Since active starts out true, a first read of true sends nothing, while a first read of false
// sends the switch out at once.
void LoginSession::Become(bool nowActive) {
  if (nowActive == active) return;
  active = nowActive;
  if (active) {
    platform::user::SwitchSessionIn();
  } else {
    platform::user::SwitchSessionOut();
  }
}

void FollowLoginSession() {
  // Never destroyed: the bus keeps calling it for the life of the process.
  static LoginSession* session = nullptr;
  if (!session) session = new LoginSession();
}

}  // namespace platform::session
