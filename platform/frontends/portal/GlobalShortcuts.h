// Global hot keys in a Wayland session, where no client may grab keys: the desktop portal's
// GlobalShortcuts service (org.freedesktop.portal.Desktop on the session bus) binds one shortcut
// per registered hot key and tells this process when one is pressed. Requests answer through
// the portal's Request objects; everything runs on GLib's main context inside the event loop.
#pragma once

#include <gio/gio.h>

#include <set>
#include <functional>
#include <string>
#include <vector>

#include "carbon/HotKeys.h"
#include "frontends/portal/PortalMessages.h"

namespace platform::portal {

// A Wayland session: WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland".
bool InWaylandSession();

// The one line said when the desktop gives this process no global hot keys, with why and
// what the person can bind instead.
std::string HotKeysUnavailableLine(const std::string& why);
// Calls the observer with why each time that line is said, on the main thread, so that the
// desktop front end can tell the person too.
void OnHotKeysUnavailable(std::function<void(const std::string& why)> observer);

class GlobalShortcuts final : public platform::carbon::HotKeyGrabs {
 public:
  GlobalShortcuts();  // connects to the session bus and asks the portal what it offers
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  // noErr at once: the hot keys in force are bound together, in a new session of the portal,
  // once the loop has taken the registrations that come with this one.
  OSStatus Grab(const platform::carbon::RegisteredHotKey& hotKey) override;
  void Release(const platform::carbon::RegisteredHotKey& hotKey) override;
  // The desktop's description of the trigger it bound (trigger_description).
  std::string AssignedTrigger(const platform::carbon::RegisteredHotKey& hotKey) const override;
  // kBound once the desktop bound the hot keys in force, kUnavailable once it gave none, else
  // kBinding.
  platform::carbon::HotKeyState StateOf(const platform::carbon::RegisteredHotKey& hotKey) const override;

 private:
  // One question to the portal: the Request object whose Response answers it, and whose
  // answer that is. It goes once both the method's reply and the Response have come.
  struct Request {
    GlobalShortcuts* shortcuts;
    int generation;  // of the Bind that asked
    void (GlobalShortcuts::*answer)(guint32, GVariant*);
    std::string path;
    guint subscription = 0;
    bool replied = false, responded = false;
    void Follow(const std::string& requestPath);  // subscribes to the Response there
  };

  void Connected(GDBusConnection* connection, const std::string& problem);
  static void OnVersion(GObject*, GAsyncResult* result, gpointer self);
  static gboolean OnBindDue(gpointer self);
  static void OnPress(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                      GVariant* parameters, gpointer self);
  static void OnShortcutsChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                 GVariant* parameters, gpointer self);

  void ScheduleBind();
  void Bind();  // closes the session bound before and creates one for the hot keys in force
  void CloseSession(const std::string& handle);
  void CreateSession();
  void OnSessionCreated(guint32 response, GVariant* results);
  void OnSupersededSession(guint32 response, GVariant* results);
  void BindShortcuts();
  void OnBound(guint32 response, GVariant* results);
  std::string NextToken();
  static GVariant* Options(const std::string& token);  // a floating a{sv} with the handle token
  // Calls the portal's method, whose answer comes as the Response of the Request the token names.
  void Ask(const char* method, const std::string& token, GVariant* parameters,
           void (GlobalShortcuts::*answer)(guint32, GVariant*));
  static void OnAsked(GObject*, GAsyncResult* result, gpointer request);
  static void OnResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GVariant* parameters, gpointer request);
  void KeepTriggers(Triggers bound);
  void Activated(const std::string& id);
  void Unavailable(const std::string& why);

  std::string ShortcutId(const platform::carbon::RegisteredHotKey& hotKey) const;

  GDBusConnection* bus = nullptr;
  bool available = false;  // the portal answered with its GlobalShortcuts interface
  bool bound = false;      // the desktop bound the hot keys in force
  bool refused = false;    // the desktop gave no global hot keys at the last attempt
  guint bindSource = 0;
  int generation = 0;  // of the last Bind; answers to older ones are dropped
  int tokens = 0;
  std::string session;  // the portal session's object path, empty while there is none
  std::vector<platform::carbon::RegisteredHotKey> hotKeys;  // in force, in registration order
  Triggers triggers;  // shortcut id → the desktop's description
  std::set<std::string> held;  // shortcuts activated and not yet deactivated
};

// The service for the life of the process, started once, in use for the hot keys from now on.
void StartGlobalShortcuts();

}  // namespace platform::portal
