/*
 * Plays the portal's public side of GlobalShortcuts for a program under test. Calls arrive on the
 * service's thread in OnMethod: the reply to CreateSession or BindShortcuts carries just a request
 * path, and the outcome follows as a Response signal on that path. Sessions, closes and binds are
 * recorded there and copied out to the test's thread, under one mutex. Activate, Deactivate and
 * ChangeTrigger speak for the session of the latest bind, so they name a real session once a bind
 * has come in.
 */
#include "FakePortal.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";

// GLib checks a call's arguments against this description before it reaches OnMethod, which can
// therefore unpack them without checks of its own. Request is not described, because its Response
// is emitted without an object registered at the path.
constexpr const char* kPortalDescription = R"xml(
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="session_handle" direction="in"/><arg type="a(sa{sv})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="request_handle" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
      <arg type="a{sv}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/><arg type="a(sa{sv})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
  </interface>
  <interface name="org.freedesktop.portal.Settings">
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

// The portal names a caller's objects after its unique name, without the ':' and with '_' for '.'.
std::string SenderPart(const gchar* sender) {
  // Skips the ':' first, so ":1.7" becomes "1_7". The caller can work out the same path and listen
  // there before it calls.
  std::string part = sender + 1;
  std::replace(part.begin(), part.end(), '.', '_');
  return part;
}

}  // namespace

// The description has to be parsed before the service is built, since the lambda looks interfaces
// up in it during BusService's constructor. Objects are registered before the name is asked for,
// so whoever sees the name finds the object.
FakePortal::FakePortal(const std::string& busAddress, Offer offer, guint32 bindResponse)
    : description(g_dbus_node_info_new_for_xml(kPortalDescription, nullptr)),
      bindResponse(bindResponse),
      service(std::in_place, busAddress, kPortalName, [&](GDBusConnection* connection) {
        static const GDBusInterfaceVTable vtable{OnMethod, OnProperty, nullptr, {}};
        // Without GlobalShortcuts the name and the path stay the same and only the interface
        // differs: the program finds a portal, but its CreateSession call is refused.
        const char* served = offer == kGlobalShortcuts ? kShortcutsInterface : "org.freedesktop.portal.Settings";
        g_dbus_connection_register_object(connection, kPortalPath,
                                          g_dbus_node_info_lookup_interface(description, served), &vtable, this,
                                          nullptr, nullptr);
      }) {}

FakePortal::~FakePortal() {
  service.reset();  // no calls come in from here on
  g_dbus_node_info_unref(description);
}

// Returns a copy, as the service's thread may add to the list at any moment.
std::vector<std::string> FakePortal::Sessions() {
  std::lock_guard<std::mutex> held(mutex);
  return sessions;
}

std::vector<std::string> FakePortal::ClosedSessions() {
  std::lock_guard<std::mutex> held(mutex);
  return closed;
}

std::vector<PortalBind> FakePortal::Binds() {
  std::lock_guard<std::mutex> held(mutex);
  return binds;
}

// "/" stands in before the first bind because it is a valid object path, which an empty string is
// not. A session that was created but never bound is not named here.
std::string FakePortal::LastSession() {
  std::lock_guard<std::mutex> held(mutex);
  return binds.empty() ? "/" : binds.back().session;
}

// With no destination the signal goes to every listener on the bus. The flush sends it before the
// method returns, so the test can go straight on to wait for its effect.
void FakePortal::Emit(const char* signal, GVariant* parameters) {
  GDBusConnection* connection = service->Connection();
  g_dbus_connection_emit_signal(connection, nullptr, kPortalPath, kShortcutsInterface, signal, parameters, nullptr);
  g_dbus_connection_flush_sync(connection, nullptr, nullptr);
}

void FakePortal::Activate(const std::string& id) {
  Emit("Activated", PressParameters(LastSession(), id));
}

void FakePortal::Deactivate(const std::string& id) {
  Emit("Deactivated", PressParameters(LastSession(), id));
}

void FakePortal::ChangeTrigger(const std::string& id, const std::string& triggerDescription) {
  std::vector<PortalShortcut> shortcuts;
  {
    // The lock ends with this block: LastSession below takes the same mutex, which is not
    // recursive, and would deadlock.
    std::lock_guard<std::mutex> held(mutex);
    if (!binds.empty()) shortcuts = binds.back().shortcuts;
  }
  Emit("ShortcutsChanged", g_variant_new("(o@a(sa{sv}))", LastSession().c_str(),
                                         ShortcutsVariant(shortcuts, [&](const PortalShortcut& shortcut) {
                                           // The new trigger is not stored. After a change to
                                           // shortcut "a" and then one to "b", the second signal
                                           // shows "a" with its preferred trigger again.
                                           return shortcut.id == id ? triggerDescription : shortcut.preferredTrigger;
                                         })));
}

// The Request's answer, on the object the caller's handle token names, after the method's reply.
void FakePortal::Respond(const gchar* sender, const std::string& request, guint32 response, GVariant* results) {
  RespondWith(sender, request, g_variant_new("(u@a{sv})", response, results));
}

// Addressed to the caller's unique name, so other connections do not receive it as a broadcast.
void FakePortal::RespondWith(const gchar* sender, const std::string& request, GVariant* parameters) {
  g_dbus_connection_emit_signal(service->Connection(), sender, request.c_str(), "org.freedesktop.portal.Request",
                                "Response", parameters, nullptr);
}

// The function runs later on the service's thread with the mutex held, so it must not call
// Sessions(), Binds() or another method that locks.
void FakePortal::AnswerSessionsWith(std::function<GVariant*(const std::string& session)> answer) {
  std::lock_guard<std::mutex> guard(mutex);
  sessionAnswer = std::move(answer);
}

void FakePortal::HoldSessionAnswers() {
  std::lock_guard<std::mutex> guard(mutex);
  holding = true;
}

void FakePortal::ReleaseSessionAnswers() {
  std::vector<std::function<void()>> answers;
  {
    // Clearing the flag and taking the list under one lock leaves no gap: an answer is either in
    // the list taken here or sent at once by OnMethod. The swap also empties the list, so a second
    // release sends nothing twice.
    std::lock_guard<std::mutex> guard(mutex);
    holding = false;
    answers.swap(held);
  }
  for (const auto& answer : answers) answer();
  g_dbus_connection_flush_sync(service->Connection(), nullptr, nullptr);
}

// An empty message lets binds succeed again, as OnMethod takes an empty string for "no error".
void FakePortal::FailBindsWith(const std::string& message) {
  std::lock_guard<std::mutex> guard(mutex);
  bindError = message;
}

void FakePortal::OnMethod(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar*,
                          const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                          gpointer data) {
  auto* portal = static_cast<FakePortal*>(data);
  // Close comes first because it has no arguments: the index of the last argument, worked out
  // below, would wrap around on zero children.
  if (std::strcmp(method, "Close") == 0) {
    {
      std::lock_guard<std::mutex> held(portal->mutex);
      portal->closed.push_back(path);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  // The options come last in both remaining methods, at index 0 of 1 for CreateSession and 3 of 4
  // for BindShortcuts.
  GVariant* options = g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1);
  // For sender ":1.7" and token "t1" this is /org/freedesktop/portal/desktop/request/1_7/t1. The
  // caller has to send a token, since a path that ends in a slash is not a valid object path.
  const std::string request =
      std::string(kPortalPath) + "/request/" + SenderPart(sender) + "/" + StringOption(options, "handle_token");
  std::string bindError;
  {
    std::lock_guard<std::mutex> held(portal->mutex);
    bindError = portal->bindError;
  }
  // The call itself fails here: no request path is returned, no Response follows and the bind is
  // not recorded. An invocation may be answered once only, hence the return.
  if (std::strcmp(method, "BindShortcuts") == 0 && !bindError.empty()) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.Failed", bindError.c_str());
    g_variant_unref(options);
    return;
  }
  // The reply goes out before any Response, in the order a caller of the portal expects.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", request.c_str()));
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  if (std::strcmp(method, "CreateSession") == 0) {
    const std::string session = std::string(kPortalPath) + "/session/" + SenderPart(sender) + "/" +
                                StringOption(options, "session_handle_token");
    // The session's object is registered before its handle is sent in the Response, so a Close
    // that follows finds it. Its calls come back to OnMethod.
    static const GDBusInterfaceVTable vtable{OnMethod, nullptr, nullptr, {}};
    g_dbus_connection_register_object(connection, session.c_str(),
                                      g_dbus_node_info_lookup_interface(portal->description, "org.freedesktop.portal.Session"),
                                      &vtable, portal, nullptr, nullptr);
    g_variant_builder_add(&results, "{sv}", "session_handle", g_variant_new_string(session.c_str()));
    // The answer may be held long after this call, so it is turned from floating into an owned
    // reference. The closure below releases that reference, so it must run no more than once.
    GVariant* answer = g_variant_ref_sink(g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results)));
    std::function<void()> respond;
    {
      std::lock_guard<std::mutex> held(portal->mutex);
      portal->sessions.push_back(session);
      // The test's answer replaces the whole default, whatever its type. The session is recorded
      // and served all the same.
      if (portal->sessionAnswer) {
        g_variant_unref(answer);
        answer = g_variant_ref_sink(portal->sessionAnswer(session));
      }
      // A copy, since the sender's string belongs to the call and a held answer is sent after the
      // call is over.
      const std::string to = sender;
      respond = [portal, to, request, answer] {
        portal->RespondWith(to.c_str(), request, answer);
        g_variant_unref(answer);
      };
      if (portal->holding) {
        portal->held.push_back(std::move(respond));
        respond = nullptr;
      }
    }
    if (respond) respond();
  } else {
    PortalBind bind;
    const gchar* session = nullptr;
    GVariant* shortcuts = nullptr;
    // The session is borrowed from the parameters, while the shortcuts come as a new reference
    // that is released below.
    g_variant_get(parameters, "(&o@a(sa{sv})&s@a{sv})", &session, &shortcuts, nullptr, nullptr);
    bind.session = session;
    bind.shortcuts = ShortcutsIn(shortcuts);
    g_variant_unref(shortcuts);
    {
      // Recorded before the Response, so a test that has seen the Response finds the bind in
      // Binds().
      std::lock_guard<std::mutex> held(portal->mutex);
      portal->binds.push_back(bind);
    }
    // A bound answer grants each shortcut the trigger it asked for; with another response the
    // results stay empty.
    if (portal->bindResponse == 0)
      g_variant_builder_add(&results, "{sv}", "shortcuts", ShortcutsVariant(bind.shortcuts, [](const PortalShortcut& shortcut) { return shortcut.preferredTrigger; }));
    portal->Respond(sender, request, portal->bindResponse, g_variant_builder_end(&results));
  }
  g_variant_unref(options);
}

GVariant* FakePortal::OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                                 gpointer) {
  return g_variant_new_uint32(1);
}
