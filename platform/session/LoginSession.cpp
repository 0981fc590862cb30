#include "session/LoginSession.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "carbon/UserSide.h"
#include "glib/Bus.h"
#include "glib/GLibLoop.h"

namespace platform::session {
namespace {

constexpr char kLogind[] = "org.freedesktop.login1";
constexpr char kManagerPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kSession[] = "org.freedesktop.login1.Session";
constexpr char kUser[] = "org.freedesktop.login1.User";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
// logind's names for the caller's own session and user.
constexpr char kAutoSessionPath[] = "/org/freedesktop/login1/session/auto";
constexpr char kSelfUserPath[] = "/org/freedesktop/login1/user/self";

// The waits between attempts to reach a system bus that went away.
constexpr guint kFirstRetryMs = 500, kLongestRetryMs = 8000;

// The value inside a Get's (v) reply when it is of the type; a new reference.
GVariant* ValueOf(GVariant* reply, const GVariantType* type) {
  if (!g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  if (g_variant_is_of_type(value, type)) return value;
  g_variant_unref(value);
  return nullptr;
}

}  // namespace

ActiveChange ReadActiveChange(GVariant* parameters) {
  GVariant* changed = nullptr;
  const gchar** invalidated = nullptr;
  g_variant_get(parameters, "(&s@a{sv}^a&s)", nullptr, &changed, &invalidated);
  ActiveChange change = ActiveChange::kNone;
  gboolean nowActive = FALSE;
  if (g_variant_lookup(changed, "Active", "b", &nowActive)) {
    change = nowActive ? ActiveChange::kActive : ActiveChange::kInactive;
  } else if (g_strv_contains(invalidated, "Active")) {
    change = ActiveChange::kToBeRead;
  }
  g_free(invalidated);
  g_variant_unref(changed);
  return change;
}

std::optional<bool> ActiveOf(GVariant* reply) {
  GVariant* value = ValueOf(reply, G_VARIANT_TYPE_BOOLEAN);
  if (!value) return std::nullopt;
  const bool active = g_variant_get_boolean(value);
  g_variant_unref(value);
  return active;
}

std::optional<std::string> SessionIdOf(GVariant* reply) {
  GVariant* value = ValueOf(reply, G_VARIANT_TYPE_STRING);
  if (!value) return std::nullopt;
  std::string id = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  if (id.empty()) return std::nullopt;
  return id;
}

std::optional<std::string> DisplaySessionOf(GVariant* reply) {
  GVariant* value = ValueOf(reply, G_VARIANT_TYPE("(so)"));
  if (!value) return std::nullopt;
  const gchar* sessionPath = nullptr;
  g_variant_get(value, "(&s&o)", nullptr, &sessionPath);
  std::string found = sessionPath;
  g_variant_unref(value);
  if (found == "/") return std::nullopt;
  return found;
}

LoginSession::LoginSession() {
  platform::glib::RunGLibInEventLoop();
  Connect();
}

void LoginSession::Connect() {
  platform::glib::ConnectToBusLater(platform::glib::BusKind::kSystem,
                                    [this](GDBusConnection* connection, const std::string&) { Connected(connection); });
}

// No system bus at the start: nothing to follow. One that went away is tried again, less
// often each time, until it is back.
void LoginSession::Connected(GDBusConnection* connection) {
  if (!connection) {
    if (!lost) return;
    retryDelayMs = retryDelayMs == 0 ? kFirstRetryMs : std::min(retryDelayMs * 2, kLongestRetryMs);
    g_timeout_add(retryDelayMs, OnRetry, this);
    return;
  }
  bus = connection;
  g_signal_connect(bus, "closed", G_CALLBACK(OnClosed), this);
  if (lost) std::fprintf(stderr, "Orrendel: the system bus is back; the login session is followed again.\n");
  lost = false;
  retryDelayMs = 0;
  Find(Way::kAuto);
}

void LoginSession::OnClosed(GDBusConnection* connection, gboolean, GError*, gpointer self) {
  auto* session = static_cast<LoginSession*>(self);
  std::fprintf(stderr, "Orrendel: the system bus went away; the login session is followed again once it is back.\n");
  g_signal_handlers_disconnect_by_data(connection, session);
  g_object_unref(connection);  // its subscriptions go with it; replies still on their way are dropped
  session->bus = nullptr;
  session->path.clear();
  session->lost = true;
  session->Connected(nullptr);
}

gboolean LoginSession::OnRetry(gpointer self) {
  static_cast<LoginSession*>(self)->Connect();
  return G_SOURCE_REMOVE;
}

// The session logind gives the caller ("auto": the one of the process's own cgroup, else the
// user's display session), then the display session asked of the user, then the session of
// the process's cgroup, then the one the environment names.
void LoginSession::Find(Way next) {
  way = next;
  switch (way) {
    case Way::kAuto:
      return Get(kAutoSessionPath, kSession, "Id", OnFound);
    case Way::kDisplay:
      return Get(kSelfUserPath, kUser, "Display", OnFound);
    case Way::kByPID:
      g_dbus_connection_call(bus, kLogind, kManagerPath, kManager, "GetSessionByPID",
                             g_variant_new("(u)", static_cast<guint32>(getpid())), G_VARIANT_TYPE("(o)"),
                             G_DBUS_CALL_FLAGS_NONE, platform::glib::kCallTimeoutMs, nullptr, OnFound, this);
      return;
    case Way::kByEnvironment:
      if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id) return GetSession(id);
      way = Way::kNone;
      return;
    case Way::kNone:
      return;
  }
}

void LoginSession::Get(const char* objectPath, const char* interface, const char* property, GAsyncReadyCallback done) {
  g_dbus_connection_call(bus, kLogind, objectPath, kProperties, "Get", g_variant_new("(ss)", interface, property),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, platform::glib::kCallTimeoutMs, nullptr, done,
                         this);
}

void LoginSession::GetSession(const std::string& id) {
  g_dbus_connection_call(bus, kLogind, kManagerPath, kManager, "GetSession", g_variant_new("(s)", id.c_str()),
                         G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, platform::glib::kCallTimeoutMs, nullptr,
                         OnFound, this);
}

GVariant* LoginSession::Reply(GObject* connection, GAsyncResult* result) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, nullptr);
  if (reply && G_DBUS_CONNECTION(connection) != bus) {
    g_variant_unref(reply);
    return nullptr;
  }
  return reply;
}

// The answer of the way being asked: the session's object path (or, from the auto session, the
// id to look it up by); without one, the next way.
void LoginSession::OnFound(GObject* connection, GAsyncResult* result, gpointer self) {
  auto* session = static_cast<LoginSession*>(self);
  GVariant* reply = session->Reply(connection, result);
  if (G_DBUS_CONNECTION(connection) != session->bus) return;
  std::optional<std::string> found, id;
  if (reply && g_variant_is_of_type(reply, G_VARIANT_TYPE("(o)"))) {
    const gchar* sessionPath = nullptr;
    g_variant_get(reply, "(&o)", &sessionPath);
    found = sessionPath;
  } else if (reply && session->way == Way::kAuto) {
    id = SessionIdOf(reply);
  } else if (reply && session->way == Way::kDisplay) {
    found = DisplaySessionOf(reply);
  }
  if (reply) g_variant_unref(reply);
  if (found) return session->Follow(*found);
  if (id) return session->GetSession(*id);
  if (session->way != Way::kNone) session->Find(static_cast<Way>(static_cast<int>(session->way) + 1));
}

void LoginSession::Follow(const std::string& sessionPath) {
  path = sessionPath;
  platform::glib::SubscribeToSignal(bus, kLogind, kProperties, "PropertiesChanged", path.c_str(), kSession,
                                    "(sa{sv}as)", OnPropertiesChanged, this);
  ReadActive();
}

void LoginSession::ReadActive() {
  Get(path.c_str(), kSession, "Active", OnActive);
}

void LoginSession::OnActive(GObject* connection, GAsyncResult* result, gpointer self) {
  auto* session = static_cast<LoginSession*>(self);
  GVariant* reply = session->Reply(connection, result);
  if (!reply) return;
  if (const std::optional<bool> active = ActiveOf(reply)) session->Become(*active);
  g_variant_unref(reply);
}

// Active comes with its new value, or only as invalidated, to be read again.
void LoginSession::OnPropertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                       GVariant* parameters, gpointer self) {
  auto* session = static_cast<LoginSession*>(self);
  switch (ReadActiveChange(parameters)) {
    case ActiveChange::kActive:
      return session->Become(true);
    case ActiveChange::kInactive:
      return session->Become(false);
    case ActiveChange::kToBeRead:
      return session->ReadActive();
    case ActiveChange::kNone:
      return;
  }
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
