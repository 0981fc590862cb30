// The desktop portal as a desktop serves it, on a bus of the test's own: the test plays the
// portal's side of GlobalShortcuts (sessions, binds, presses, the person's own choice of
// triggers) and reads back what the program asked. Serves the bus on a thread of its own.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BusService.h"
#include "PortalShortcuts.h"

struct PortalBind {
  std::string session;  // the session handle it was bound in
  std::vector<PortalShortcut> shortcuts;
};

class FakePortal {
 public:
  enum Offer {
    kGlobalShortcuts,  // the portal with its GlobalShortcuts interface
    kNoGlobalShortcuts,  // a portal of other interfaces only (an older desktop)
  };
  // Binds answer with the response: 0 bound, 1 the person said no, 2 failed.
  FakePortal(const std::string& busAddress, Offer offer, guint32 bindResponse = 0);
  ~FakePortal();
  FakePortal(const FakePortal&) = delete;
  FakePortal& operator=(const FakePortal&) = delete;

  bool Serving() const { return service->Serving(); }  // the portal's name is owned

  std::vector<std::string> Sessions();  // the sessions made, in order
  std::vector<std::string> ClosedSessions();
  std::vector<PortalBind> Binds();

  // The person presses and releases a shortcut of the last bind's session.
  void Activate(const std::string& id);
  void Deactivate(const std::string& id);
  // The person chooses another trigger for a shortcut in the desktop's dialog: ShortcutsChanged
  // with the last bind's shortcuts, this one described as given.
  void ChangeTrigger(const std::string& id, const std::string& triggerDescription);
  // A signal of the GlobalShortcuts interface with any parameters, as a misbehaving portal sends it.
  void Emit(const char* signal, GVariant* parameters);

  // How the portal answers CreateSession from now on: the Response's parameters for the session
  // it made (a floating value of any type); unset, (u a{sv}) with the session's handle.
  void AnswerSessionsWith(std::function<GVariant*(const std::string& session)> answer);
  // Keeps the Responses to CreateSession until they are let go, in order.
  void HoldSessionAnswers();
  void ReleaseSessionAnswers();
  // BindShortcuts fails with this error message from now on.
  void FailBindsWith(const std::string& message);

 private:
  static void OnMethod(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer portal);
  static GVariant* OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                              gpointer);
  void Respond(const gchar* sender, const std::string& request, guint32 response, GVariant* results);
  void RespondWith(const gchar* sender, const std::string& request, GVariant* parameters);
  std::string LastSession();

  GDBusNodeInfo* description;
  guint32 bindResponse;
  std::mutex mutex;
  std::vector<std::string> sessions, closed;
  std::vector<PortalBind> binds;
  std::function<GVariant*(const std::string&)> sessionAnswer;
  bool holding = false;
  std::vector<std::function<void()>> held;
  std::string bindError;
  std::optional<BusService> service;  // last: it serves what is above
};
