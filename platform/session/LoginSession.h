// The login session of this process as logind (org.freedesktop.login1 on the system bus) keeps
// it: when it stops being the active one (another user switched in) the program gets the
// session-deactivated event, when it is active again the activated one, as through the user
// side. Where logind cannot be reached nothing is sent. Runs on GLib's main context inside the
// event loop.
#pragma once

#include <gio/gio.h>

#include <string>

namespace platform::session {

class LoginSession {
 public:
  LoginSession();  // connects to the system bus and finds this process's session
  LoginSession(const LoginSession&) = delete;
  LoginSession& operator=(const LoginSession&) = delete;

 private:
  static void OnBus(GObject*, GAsyncResult* result, gpointer self);
  static void OnSessionByPID(GObject*, GAsyncResult* result, gpointer self);
  static void OnSession(GObject*, GAsyncResult* result, gpointer self);
  static void OnActive(GObject*, GAsyncResult* result, gpointer self);
  static void OnPropertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                  GVariant* parameters, gpointer self);

  void Follow(const std::string& sessionPath);
  void ReadActive();
  void Become(bool nowActive);  // sends the event of a change

  GDBusConnection* bus = nullptr;
  std::string path;  // the session's object
  bool active = true;  // what the program was told last; it starts in an active session
};

// The follower for the life of the process, started once.
void FollowLoginSession();

}  // namespace platform::session
