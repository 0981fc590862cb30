// A desktop's implementation of global shortcuts, as xdg-desktop-portal calls it: the
// org.freedesktop.impl.portal.GlobalShortcuts backend on a bus of the test's own, with the
// Request and Session objects at the handles the portal gives. The test plays the desktop's
// side (the triggers it assigns, the person's answer, presses) and reads back what the portal
// forwarded. Serves the bus on a thread of its own.
#pragma once

#include <gio/gio.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BusService.h"
#include "FakePortal.h"

struct BackendSession {
  std::string request, session, appId;  // the handles and the app id the portal passed
};

struct BackendBind {
  std::string request, session;
  std::vector<PortalShortcut> shortcuts;
};

class ShortcutsBackend {
 public:
  static constexpr const char* kName = "org.orrendel.test.ShortcutsBackend";

  // Binds answer with the response: 0 bound, 1 the person said no, 2 failed. A bound shortcut
  // gets the trigger `assigned` names for its id, else its preferred trigger.
  ShortcutsBackend(const std::string& busAddress, guint32 bindResponse,
                   std::map<std::string, std::string> assigned = {});
  ~ShortcutsBackend();
  ShortcutsBackend(const ShortcutsBackend&) = delete;
  ShortcutsBackend& operator=(const ShortcutsBackend&) = delete;

  bool Serving() const { return service->Serving(); }  // the backend's name is owned

  std::vector<BackendSession> Sessions();  // in the order made
  std::vector<std::string> ClosedSessions();
  std::vector<BackendBind> Binds();

  // The person presses and releases a shortcut of the last bind's session.
  void Activate(const std::string& id);
  void Deactivate(const std::string& id);
  // The person chooses another trigger in the desktop's dialog: ShortcutsChanged with the last
  // bind's shortcuts, this one described as given.
  void ChangeTrigger(const std::string& id, const std::string& triggerDescription);

 private:
  static void OnMethod(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer backend);
  static GVariant* OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                              gpointer);
  void CreateSession(GDBusConnection* connection, GVariant* parameters, GDBusMethodInvocation* invocation);
  void BindShortcuts(GDBusConnection* connection, GVariant* parameters, GDBusMethodInvocation* invocation);
  void ListShortcuts(GVariant* parameters, GDBusMethodInvocation* invocation);
  // The shortcuts of the session as bound, with the triggers given to them.
  GVariant* Bound(const std::string& session, const std::string& changedId = {}, const std::string& changed = {});
  void Emit(const char* signal, GVariant* parameters);
  void Press(const char* signal, const std::string& id);  // Activated or Deactivated
  template <typename Recorded>
  Recorded Copy(const Recorded& recorded);  // taken under the lock
  std::string LastSession();

  GDBusNodeInfo* description;
  guint32 bindResponse;
  std::map<std::string, std::string> assigned;
  std::mutex mutex;
  std::vector<BackendSession> sessions;
  std::vector<std::string> closed;
  std::vector<BackendBind> binds;
  std::map<std::string, guint> sessionObjects;  // session handle → its registration
  std::optional<BusService> service;  // last: it serves what is above
};
