/*
 * Plays the desktop's backend that xdg-desktop-portal calls for GlobalShortcuts. Calls arrive on
 * the service's thread in OnMethod, which keeps a Request object up while CreateSession,
 * BindShortcuts or ListShortcuts answers; the outcome travels in the method's own reply, as a
 * response code and results. Sessions, closes and binds are recorded under a mutex, and the test's
 * thread reads copies of them. Signals go out for the session of the latest bind, and Bound builds
 * the trigger lists for replies and signals alike.
 */
#include "ShortcutsBackend.h"

#include <cstring>

namespace {

constexpr const char* kBackendPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.impl.portal.GlobalShortcuts";

// GLib checks incoming arguments against these signatures before it calls OnMethod, so the
// handlers unpack them without checks. All three GlobalShortcuts methods begin with the request
// handle, which OnMethod relies on.
constexpr const char* kBackendDescription = R"xml(
<node>
  <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{sv})" name="shortcuts" direction="in"/><arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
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
  <interface name="org.freedesktop.impl.portal.Request">
    <method name="Close"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)xml";

// The element type is spelled out because an empty array has no child to take it from.
GVariant* EmptyVardict() { return g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0); }

}  // namespace

// The assigned map goes from a shortcut's id to the trigger the desktop gives it, whatever the
// program preferred. The description must be ready before the service is built, as the lambda uses
// it during BusService's constructor.
ShortcutsBackend::ShortcutsBackend(const std::string& busAddress, guint32 bindResponse,
                                   std::map<std::string, std::string> assigned)
    : description(g_dbus_node_info_new_for_xml(kBackendDescription, nullptr)),
      bindResponse(bindResponse),
      assigned(std::move(assigned)),
      service(std::in_place, busAddress, kName, [&](GDBusConnection* connection) {
        static const GDBusInterfaceVTable vtable{OnMethod, OnProperty, nullptr, {}};
        g_dbus_connection_register_object(connection, kBackendPath,
                                          g_dbus_node_info_lookup_interface(description, kShortcutsInterface), &vtable,
                                          this, nullptr, nullptr);
      }) {}

ShortcutsBackend::~ShortcutsBackend() {
  service.reset();  // no calls come in from here on
  g_dbus_node_info_unref(description);
}

// Takes the member by reference so that the copy is made here, under the lock. Passed by value, it
// would be copied before the lock is taken.
template <typename Recorded>
Recorded ShortcutsBackend::Copy(const Recorded& recorded) {
  std::lock_guard<std::mutex> held(mutex);
  return recorded;
}

std::vector<BackendSession> ShortcutsBackend::Sessions() { return Copy(sessions); }
std::vector<std::string> ShortcutsBackend::ClosedSessions() { return Copy(closed); }
std::vector<BackendBind> ShortcutsBackend::Binds() { return Copy(binds); }

// Before the first bind this is "/", which can still be sent as an object path; an empty string
// could not.
std::string ShortcutsBackend::LastSession() {
  const std::vector<BackendBind> made = Binds();
  return made.empty() ? "/" : made.back().session;
}

// Goes to every listener, the portal among them, and is flushed so that it has been sent when the
// method returns.
void ShortcutsBackend::Emit(const char* signal, GVariant* parameters) {
  GDBusConnection* connection = service->Connection();
  g_dbus_connection_emit_signal(connection, nullptr, kBackendPath, kShortcutsInterface, signal, parameters, nullptr);
  g_dbus_connection_flush_sync(connection, nullptr, nullptr);
}

void ShortcutsBackend::Press(const char* signal, const std::string& id) {
  Emit(signal, PressParameters(LastSession(), id));
}

void ShortcutsBackend::Activate(const std::string& id) { Press("Activated", id); }
void ShortcutsBackend::Deactivate(const std::string& id) { Press("Deactivated", id); }

// No lock is held here, as LastSession and Bound each take the mutex themselves. The new trigger
// goes into this one signal and is not stored.
void ShortcutsBackend::ChangeTrigger(const std::string& id, const std::string& triggerDescription) {
  const std::string session = LastSession();
  Emit("ShortcutsChanged", g_variant_new("(o@a(sa{sv}))", session.c_str(), Bound(session, id, triggerDescription)));
}

// Picks each trigger in order: the changed one, then the assigned one, then the preferred one. Say
// "a" prefers "CTRL+a" and is assigned "F9": a bind answers "F9", ChangeTrigger("a", "F10")
// signals "F10", and a later ListShortcuts gives "F9" again. Callers must not hold the mutex.
GVariant* ShortcutsBackend::Bound(const std::string& session, const std::string& changedId,
                                  const std::string& changed) {
  std::vector<PortalShortcut> shortcuts;
  {
    std::lock_guard<std::mutex> held(mutex);
    // There is no break, so the latest bind of the session wins. A session without a bind gives an
    // empty list.
    for (const BackendBind& bind : binds)
      if (bind.session == session) shortcuts = bind.shortcuts;
  }
  return ShortcutsVariant(shortcuts, [&](const PortalShortcut& shortcut) {
    if (shortcut.id == changedId) return changed;
    const auto given = assigned.find(shortcut.id);
    return given != assigned.end() ? given->second : shortcut.preferredTrigger;
  });
}

// The portal's calls, and Close on the Request and Session objects it asked for.
void ShortcutsBackend::OnMethod(GDBusConnection* connection, const gchar*, const gchar* path, const gchar* interface,
                                const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                gpointer data) {
  auto* backend = static_cast<ShortcutsBackend*>(data);
  // The interface is checked before the parameters are touched, because Close has none and the
  // code below reads a first argument. Close on a Request is just acknowledged and does not stop
  // the call in progress.
  if (std::strcmp(interface, kShortcutsInterface) != 0) {
    if (std::strcmp(interface, "org.freedesktop.impl.portal.Session") == 0) {
      std::lock_guard<std::mutex> held(backend->mutex);
      backend->closed.push_back(path);
      // Once closed, the session's object leaves the bus and its id is forgotten, so a second
      // Close on that path no longer reaches this handler.
      if (const auto object = backend->sessionObjects.find(path); object != backend->sessionObjects.end()) {
        g_dbus_connection_unregister_object(connection, object->second);
        backend->sessionObjects.erase(object);
      }
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  // The Request object lives while the call is answered.
  const gchar* request = nullptr;
  g_variant_get_child(parameters, 0, "&o", &request);
  // No property getter is given, since the Request interface declares no properties.
  static const GDBusInterfaceVTable vtable{OnMethod, nullptr, nullptr, {}};
  const guint requestObject = g_dbus_connection_register_object(
      connection, request, g_dbus_node_info_lookup_interface(backend->description, "org.freedesktop.impl.portal.Request"),
      &vtable, backend, nullptr, nullptr);
  if (std::strcmp(method, "CreateSession") == 0) {
    backend->CreateSession(connection, parameters, invocation);
  } else if (std::strcmp(method, "BindShortcuts") == 0) {
    backend->BindShortcuts(connection, parameters, invocation);
  } else {
    backend->ListShortcuts(parameters, invocation);
  }
  // An id of 0 means that registering failed and there is nothing to remove.
  if (requestObject) g_dbus_connection_unregister_object(connection, requestObject);
}

// Serves and records the session before it replies, so the portal can close it, and a test can
// find it, as soon as the reply is in. The id is kept for Close to unregister the object by.
void ShortcutsBackend::CreateSession(GDBusConnection* connection, GVariant* parameters,
                                     GDBusMethodInvocation* invocation) {
  BackendSession made;
  const gchar *request = nullptr, *session = nullptr, *appId = nullptr;
  g_variant_get(parameters, "(&o&o&s@a{sv})", &request, &session, &appId, nullptr);
  // Copies the three strings, which are borrowed from the call's parameters.
  made = {request, session, appId};
  static const GDBusInterfaceVTable vtable{OnMethod, OnProperty, nullptr, {}};
  const guint object = g_dbus_connection_register_object(
      connection, session, g_dbus_node_info_lookup_interface(description, "org.freedesktop.impl.portal.Session"),
      &vtable, this, nullptr, nullptr);
  {
    std::lock_guard<std::mutex> held(mutex);
    sessions.push_back(made);
    // A failed registration gives 0, which is left out so that Close does not try to unregister
    // it.
    if (object) sessionObjects[made.session] = object;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@a{sv})", 0u, EmptyVardict()));
}

void ShortcutsBackend::BindShortcuts(GDBusConnection*, GVariant* parameters, GDBusMethodInvocation* invocation) {
  BackendBind bind;
  const gchar *request = nullptr, *session = nullptr;
  GVariant* shortcuts = nullptr;
  g_variant_get(parameters, "(&o&o@a(sa{sv})&s@a{sv})", &request, &session, &shortcuts, nullptr, nullptr);
  bind.request = request;
  bind.session = session;
  bind.shortcuts = ShortcutsIn(shortcuts);
  g_variant_unref(shortcuts);
  {
    // The bind must be stored before Bound is called, as Bound looks the shortcuts up in the
    // stored list. The block ends the lock first, because Bound takes it again.
    std::lock_guard<std::mutex> held(mutex);
    binds.push_back(bind);
  }
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  // With a response other than 0 the results stay empty, though the bind has been recorded.
  if (bindResponse == 0) g_variant_builder_add(&results, "{sv}", "shortcuts", Bound(bind.session));
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(u@a{sv})", bindResponse, g_variant_builder_end(&results)));
}

// Answers with response 0 whatever binds are set to answer, and lists the shortcuts of the
// session's latest bind, a refused one included.
void ShortcutsBackend::ListShortcuts(GVariant* parameters, GDBusMethodInvocation* invocation) {
  const gchar* session = nullptr;
  g_variant_get(parameters, "(&o&o)", nullptr, &session);
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&results, "{sv}", "shortcuts", Bound(session));
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results)));
}

// Answers for the version of GlobalShortcuts and of Session alike, the two interfaces here that
// declare a property.
GVariant* ShortcutsBackend::OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                       GError**, gpointer) {
  return g_variant_new_uint32(1);
}
