/*
 * Gets global hot keys from the desktop portal, which binds them as a set to a session. Grab and
 * Release only edit the list of hot keys and schedule a bind; Bind then opens a fresh session, and
 * the answers lead from OnSessionCreated through BindShortcuts and OnBound to KeepTriggers. Each
 * portal method goes through Ask, whose Request remembers the generation it was made in, so that
 * answers for a replaced set are not taken for the current one. Presses arrive as signals and go
 * on to DeliverHotKey. Failures meet in Unavailable, which tells the observers.
 */
#include "frontends/portal/GlobalShortcuts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "computers/Computers.h"
#include "corefoundation/CFBundle.h"
#include "frontends/keyboard/KeyTable.h"
#include "frontends/portal/PortalMessages.h"
#include "glib/Bus.h"
#include "glib/GLibLoop.h"
#include "system/EscapedText.h"

namespace platform::portal {
namespace {

constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kShortcuts[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char kRequest[] = "org.freedesktop.portal.Request";
constexpr char kSession[] = "org.freedesktop.portal.Session";
// The portal's Response signal carries 0 for success, 1 when the person cancelled, and other
// values when the request ended in some other way.
constexpr guint32 kResponseSuccess = 0;
constexpr guint32 kResponseCancelled = 1;

bool NonEmpty(const char* value) { return value && *value; }

// The list is made on first use and never freed, so it does not depend on the order in which
// statics are made or destroyed.
std::vector<std::function<void(const std::string&)>>& UnavailableObservers() {
  static auto* observers = new std::vector<std::function<void(const std::string&)>>;  // used until exit
  return *observers;
}

}  // namespace

// Either sign is enough: a non-empty WAYLAND_DISPLAY, or a session type of exactly "wayland".
bool InWaylandSession() {
  const char* sessionType = std::getenv("XDG_SESSION_TYPE");
  return NonEmpty(std::getenv("WAYLAND_DISPLAY")) || (sessionType && std::strcmp(sessionType, "wayland") == 0);
}

std::string HotKeysUnavailableLine(const std::string& why) {
  return "Orrendel: global hot keys are not available in this session (" + why +
         "); bind a key to the command \"orrendel switch N\" (for example \"orrendel switch 2\") in the "
         "desktop's keyboard settings";
}

// An observer hears only of failures after it was added; earlier ones are not repeated to it.
void OnHotKeysUnavailable(std::function<void(const std::string& why)> observer) {
  UnavailableObservers().push_back(std::move(observer));
}

// Returns before there is a connection. Hot keys grabbed in the meantime wait in the list, and
// OnVersion schedules the bind that takes them up.
GlobalShortcuts::GlobalShortcuts() {
  platform::glib::RunGLibInEventLoop();
  platform::glib::ConnectToBusLater(platform::glib::BusKind::kSession,
                                    [this](GDBusConnection* connection, const std::string& problem) {
                                      Connected(connection, problem);
                                    });
}

void GlobalShortcuts::Connected(GDBusConnection* connection, const std::string& problem) {
  if (!connection) {
    // Since available stays false on this path, later binds do nothing.
    Unavailable("no session bus: " + Escaped(problem));
    return;
  }
  bus = connection;
  platform::glib::SaySessionBusLoss(bus);
  // The signals are subscribed to before the first call, so none that follows it can be missed.
  // Presses and releases share one handler, which tells them apart by the signal's name.
  platform::glib::SubscribeToSignal(bus, kPortal, kShortcuts, "Activated", kPortalPath, nullptr, "(osta{sv})",
                                    OnPress, this);
  platform::glib::SubscribeToSignal(bus, kPortal, kShortcuts, "Deactivated", kPortalPath, nullptr, "(osta{sv})",
                                    OnPress, this);
  platform::glib::SubscribeToSignal(bus, kPortal, kShortcuts, "ShortcutsChanged", kPortalPath, nullptr,
                                    "(oa(sa{sv}))", OnShortcutsChanged, this);
  // The first call may have the bus start the portal.
  g_dbus_connection_call(bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kShortcuts, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
                         platform::glib::kSlowCallTimeoutMs, nullptr, OnVersion, this);
}

// The portal answers its interface's version; no owner of the name, or no such interface,
// leaves the hot keys to the person's own keyboard settings.
void GlobalShortcuts::OnVersion(GObject* bus, GAsyncResult* result, gpointer self) {
  auto* shortcuts = static_cast<GlobalShortcuts*>(self);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (!reply) {
    // A timeout is counted with a missing portal, as nothing answered in either case; any other
    // error means that something answered but does not offer the interface.
    const bool noPortal = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                          g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                          g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
    shortcuts->Unavailable(noPortal ? "no desktop portal answers" : "the desktop portal has no GlobalShortcuts");
    g_error_free(error);
    return;
  }
  // The version number itself is not read: that the property exists is all that matters here.
  g_variant_unref(reply);
  shortcuts->available = true;
  shortcuts->ScheduleBind();
}

// Success means only that the hot key was noted. Whether the desktop binds it is known later and
// is asked through StateOf.
OSStatus GlobalShortcuts::Grab(const platform::carbon::RegisteredHotKey& hotKey) {
  hotKeys.push_back(hotKey);
  ScheduleBind();
  return noErr;
}

// Matches by key and modifiers, not by id, so every entry with that combination goes.
void GlobalShortcuts::Release(const platform::carbon::RegisteredHotKey& hotKey) {
  std::erase_if(hotKeys, [&](const platform::carbon::RegisteredHotKey& each) {
    return each.keyCode == hotKey.keyCode && each.modifiers == hotKey.modifiers;
  });
  ScheduleBind();
}

std::string GlobalShortcuts::AssignedTrigger(const platform::carbon::RegisteredHotKey& hotKey) const {
  const auto found = triggers.find(ShortcutId(hotKey));
  return found == triggers.end() ? std::string() : found->second;
}

// The hot keys are bound as one set, so they share one state and the argument is not looked at.
// After a refusal the state stays kUnavailable through later binds, until KeepTriggers records a
// success.
platform::carbon::HotKeyState GlobalShortcuts::StateOf(const platform::carbon::RegisteredHotKey&) const {
  if (refused) return platform::carbon::HotKeyState::kUnavailable;
  return bound ? platform::carbon::HotKeyState::kBound : platform::carbon::HotKeyState::kBinding;
}

// Built from the id alone, so a port keeps its name when its key changes: id 2 gives
// "switch-to-computer-2". AssignedTrigger and Activated match the portal's answers against the
// same text.
std::string GlobalShortcuts::ShortcutId(const platform::carbon::RegisteredHotKey& hotKey) const {
  return "switch-to-computer-" + std::to_string(hotKey.id.id);
}

// The settings register the hot keys one by one after unregistering them: one bind takes them all.
void GlobalShortcuts::ScheduleBind() {
  // A nonzero bindSource means that a bind is already waiting, so four hot keys registered in a
  // row still lead to one.
  if (bindSource == 0) bindSource = g_idle_add(OnBindDue, this);
}

gboolean GlobalShortcuts::OnBindDue(gpointer self) {
  auto* shortcuts = static_cast<GlobalShortcuts*>(self);
  // Cleared before Bind, as this source ends with the return below; otherwise no later change
  // could schedule another one.
  shortcuts->bindSource = 0;
  shortcuts->Bind();
  return G_SOURCE_REMOVE;
}

// A bound session keeps its shortcuts: a new set goes into a new session.
void GlobalShortcuts::Bind() {
  // Nothing is lost by returning: the hot keys stay in the list, and OnVersion schedules a new
  // bind once the portal has answered.
  if (!available) return;
  // Makes every request still under way out of date, even when no new session follows because the
  // list is empty.
  ++generation;
  if (!session.empty()) {
    CloseSession(session);
    session.clear();
  }
  triggers.clear();
  // The old session's releases will no longer be listened to. A key left in held would have its
  // next press taken for a repeat and swallowed.
  held.clear();
  bound = false;
  if (!hotKeys.empty()) CreateSession();
}

void GlobalShortcuts::CloseSession(const std::string& handle) {
  g_dbus_connection_call(bus, kPortal, handle.c_str(), kSession, "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                         platform::glib::kCallTimeoutMs, nullptr, nullptr, nullptr);
}

// Takes two tokens, one for the request and one for the session: on the first call these are
// "orrendel_1" and "orrendel_2".
void GlobalShortcuts::CreateSession() {
  const std::string token = NextToken();
  GVariantDict options;
  g_variant_dict_init(&options, Options(token));
  g_variant_dict_insert(&options, "session_handle_token", "s", NextToken().c_str());
  Ask("CreateSession", token, g_variant_new("(@a{sv})", g_variant_dict_end(&options)),
      &GlobalShortcuts::OnSessionCreated);
}

void GlobalShortcuts::OnSessionCreated(guint32 response, GVariant* results) {
  const std::optional<std::string> created = response == kResponseSuccess ? CreatedSession(results) : std::nullopt;
  if (!created) {
    Unavailable("the desktop portal made no shortcuts session");
    return;
  }
  // Must be set before BindShortcuts, which sends it, and before any press, since OnPress compares
  // the signal's session with it.
  session = *created;
  BindShortcuts();
}

// A session made for a set of hot keys that a newer bind replaced: it is not kept open.
void GlobalShortcuts::OnSupersededSession(guint32 response, GVariant* results) {
  if (response != kResponseSuccess) return;
  if (const std::optional<std::string> created = CreatedSession(results)) CloseSession(*created);
}

// One shortcut per hot key: a stable id per port, what it does, and the key asked for.
void GlobalShortcuts::BindShortcuts() {
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  for (const platform::carbon::RegisteredHotKey& hotKey : hotKeys) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    const std::string description = platform::computers::WithComputerName(
        platform::bundle::LocalizedText("Switch to Computer %s", {std::to_string(hotKey.id.id)}), hotKey.id.id);
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(description.c_str()));
    const std::string trigger = keyboard::TriggerOf(hotKey.keyCode, hotKey.modifiers);
    // A key without a name is still offered as a shortcut, but without a preferred trigger, so
    // that no key is suggested for it.
    if (!trigger.empty())
      g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
    g_variant_builder_add(&shortcuts, "(sa{sv})", ShortcutId(hotKey).c_str(), &properties);
  }
  const std::string token = NextToken();
  Ask("BindShortcuts", token,
      g_variant_new("(oa(sa{sv})s@a{sv})", session.c_str(), &shortcuts, "", Options(token)),
      &GlobalShortcuts::OnBound);
}

void GlobalShortcuts::OnBound(guint32 response, GVariant* results) {
  if (response != kResponseSuccess) {
    // Separates the person's own refusal from a failure of the portal, because the reason is shown
    // to the person.
    Unavailable(response == kResponseCancelled ? "the desktop's shortcuts were refused"
                                               : "the desktop portal bound no shortcuts");
    return;
  }
  if (std::optional<Triggers> assigned = BoundTriggers(results)) KeepTriggers(std::move(*assigned));
}

// Serves both the first binding and later changes by the person, and replaces the whole map each
// time. The flags are set before the announcement, so whoever asks StateOf in answer to it sees
// the new state.
void GlobalShortcuts::KeepTriggers(Triggers assigned) {
  triggers = std::move(assigned);
  bound = true;
  refused = false;
  platform::carbon::HotKeyTriggersChanged();
}

std::string GlobalShortcuts::NextToken() { return "orrendel_" + std::to_string(++tokens); }

// The result is a floating reference, which the message it is put into takes over; it must be used
// once and not released separately.
GVariant* GlobalShortcuts::Options(const std::string& token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  return g_variant_builder_end(&options);
}

// The handle token names the Request object beforehand, so its Response is subscribed to
// before the portal can send it.
void GlobalShortcuts::Ask(const char* method, const std::string& token, GVariant* parameters,
                          void (GlobalShortcuts::*answer)(guint32, GVariant*)) {
  // The portal builds the path from the caller's bus name in the same way: ":1.42" becomes "1_42",
  // so token "orrendel_3" gives /org/freedesktop/portal/desktop/request/1_42/orrendel_3.
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;  // without its ':'
  std::replace(sender.begin(), sender.end(), '.', '_');
  // Two callbacks use the request, OnAsked for the reply and OnResponse for the signal, and they
  // may come in either order. Each sets its own flag, and whichever finds the other's flag set
  // deletes it.
  auto* request = new Request{this, generation, answer, {}};
  request->Follow(std::string(kPortalPath) + "/request/" + sender + "/" + token);
  g_dbus_connection_call(bus, kPortal, kPortalPath, kShortcuts, method, parameters, G_VARIANT_TYPE("(o)"),
                         G_DBUS_CALL_FLAGS_NONE, platform::glib::kCallTimeoutMs, nullptr, OnAsked, request);
}

void GlobalShortcuts::Request::Follow(const std::string& requestPath) {
  // Ends the old subscription before taking another, so that one request never listens on two
  // paths.
  if (subscription) g_dbus_connection_signal_unsubscribe(shortcuts->bus, subscription);
  path = requestPath;
  subscription = platform::glib::SubscribeToSignal(shortcuts->bus, kPortal, kRequest, "Response", path.c_str(),
                                                   nullptr, "(ua{sv})", OnResponse, this);
}

// The method's own reply names the Request; a portal older than handle tokens names another.
void GlobalShortcuts::OnAsked(GObject* bus, GAsyncResult* result, gpointer data) {
  auto* request = static_cast<Request*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  request->replied = true;
  if (!reply) {
    // A failure of a replaced request says nothing about the current set, so it is not reported.
    if (request->generation == request->shortcuts->generation)
      request->shortcuts->Unavailable("the desktop portal answered: " + Escaped(platform::glib::CallProblem(error)));
    g_error_free(error);
    // A failed call brings no Response, so the request is marked as answered here, which lets it
    // be deleted below.
    request->responded = true;
    g_dbus_connection_signal_unsubscribe(request->shortcuts->bus, request->subscription);
  } else {
    const char* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    // If the Response came before this reply there is nothing left to wait for, and a new
    // subscription would outlive the request.
    if (!request->responded && request->path != path) request->Follow(path);
    g_variant_unref(reply);
  }
  if (request->responded) delete request;
}

void GlobalShortcuts::OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer data) {
  auto* request = static_cast<Request*>(data);
  // The request may live on until the method's reply arrives, so a second Response in that time is
  // ignored.
  if (request->responded) return;
  request->responded = true;
  g_dbus_connection_signal_unsubscribe(request->shortcuts->bus, request->subscription);
  guint32 response = 0;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &results);
  // The stored member function gets the answer only if no bind has happened since. Of the outdated
  // answers only a created session matters, because it would otherwise stay open.
  if (request->generation == request->shortcuts->generation) {
    (request->shortcuts->*request->answer)(response, results);
  } else if (request->answer == &GlobalShortcuts::OnSessionCreated) {
    request->shortcuts->OnSupersededSession(response, results);
  }
  g_variant_unref(results);
  if (request->replied) delete request;
}

// Presses and releases of the session's shortcuts.
void GlobalShortcuts::OnPress(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                              GVariant* parameters, gpointer self) {
  auto* shortcuts = static_cast<GlobalShortcuts*>(self);
  const Press press = ReadPress(parameters);
  // Drops signals meant for another session, such as one that was just replaced. The empty test
  // keeps everything out while there is no session.
  if (shortcuts->session.empty() || shortcuts->session != press.session) return;
  if (std::strcmp(signal, "Deactivated") == 0) {
    // Frees the id, so that the next Activated counts as a new press.
    shortcuts->held.erase(press.id);
  } else {
    shortcuts->Activated(press.id);
  }
}

// The triggers the person chose in the desktop's dialog.
void GlobalShortcuts::OnShortcutsChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                         GVariant* parameters, gpointer self) {
  auto* shortcuts = static_cast<GlobalShortcuts*>(self);
  TriggersChange change = ReadTriggersChange(parameters);
  // A change for a replaced session must not overwrite the triggers of the current one.
  if (shortcuts->session.empty() || shortcuts->session != change.session) return;
  shortcuts->KeepTriggers(std::move(change.triggers));
}

// A press, once: a desktop that repeats Activated while the key is held is not followed. Ids
// that are none of ours are not kept.
void GlobalShortcuts::Activated(const std::string& id) {
  for (const platform::carbon::RegisteredHotKey& hotKey : hotKeys) {
    if (ShortcutId(hotKey) != id) continue;
    // The insertion succeeds only for an id not yet held: Activated twice and then Deactivated
    // deliver one press. Returning right after it means that the loop does not go on over a list
    // the delivery might have changed.
    if (held.insert(id).second) platform::carbon::DeliverHotKey(hotKey.keyCode, hotKey.modifiers);
    return;
  }
}

// The flags are set before anyone is told, so StateOf already gives kUnavailable to whoever asks.
// The full line goes to stderr, while the observers get the bare reason and word it themselves.
void GlobalShortcuts::Unavailable(const std::string& why) {
  const std::string line = HotKeysUnavailableLine(why);
  std::fprintf(stderr, "%s\n", line.c_str());
  refused = true;
  bound = false;
  platform::carbon::HotKeyTriggersChanged();
  for (const auto& observer : UnavailableObservers()) observer(why);
}

// Further calls do nothing. The grabs are handed over while the connection is still being made,
// which works because Grab needs no bus.
void StartGlobalShortcuts() {
  // Never destroyed: the bus keeps calling it for the life of the process.
  static GlobalShortcuts* shortcuts = nullptr;
  if (shortcuts) return;
  shortcuts = new GlobalShortcuts();
  platform::carbon::UseHotKeyGrabs(shortcuts);
}

}  // namespace platform::portal
