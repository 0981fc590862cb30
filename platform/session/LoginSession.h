// The login session of this process as logind (org.freedesktop.login1 on the system bus) keeps
// it: when it stops being the active one (another user switched in) the program gets the
// session-deactivated event, when it is active again the activated one, as through the user
// side. Where logind cannot be reached nothing is sent; when the system bus goes away (a
// restart of dbus) the session is followed again once it is back. Runs on GLib's main context
// inside the event loop.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>

namespace platform::session {

// What a session's PropertiesChanged (its parameters, of the type (sa{sv}as)) says of Active.
enum class ActiveChange { kNone, kActive, kInactive, kToBeRead };
ActiveChange ReadActiveChange(GVariant* parameters);
// The value of a property as a Get's reply (v) brings it: Active, a session's Id, a user's
// Display (the display session's id and object path); none when it is of another type.
std::optional<bool> ActiveOf(GVariant* reply);
std::optional<std::string> SessionIdOf(GVariant* reply);
std::optional<std::string> DisplaySessionOf(GVariant* reply);  // its object path; none for "/"

class LoginSession {
 public:
  LoginSession();  // connects to the system bus and finds this process's session
  LoginSession(const LoginSession&) = delete;
  LoginSession& operator=(const LoginSession&) = delete;

 private:
  // The ways to this process's session, in the order they are tried; kNone when none found it.
  enum class Way { kAuto, kDisplay, kByPID, kByEnvironment, kNone };

  void Connect();
  void Connected(GDBusConnection* connection);
  static void OnClosed(GDBusConnection*, gboolean, GError*, gpointer self);
  static gboolean OnRetry(gpointer self);

  void Find(Way way);  // asks the way, or the next one that can be asked
  void Get(const char* path, const char* interface, const char* property, GAsyncReadyCallback done);
  void GetSession(const std::string& id);
  // The reply of a call on the connection in use; null on an error, or for a connection gone.
  GVariant* Reply(GObject* connection, GAsyncResult* result);
  static void OnFound(GObject* connection, GAsyncResult* result, gpointer self);
  static void OnActive(GObject* connection, GAsyncResult* result, gpointer self);
  static void OnPropertiesChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                  GVariant* parameters, gpointer self);

  void Follow(const std::string& sessionPath);
  void ReadActive();
  void Become(bool nowActive);  // sends the event of a change

  GDBusConnection* bus = nullptr;
  Way way = Way::kAuto;  // being asked
  std::string path;  // the session's object
  bool active = true;  // what the program was told last; it starts in an active session
  bool lost = false;  // the system bus went away: connecting again until it is back
  guint retryDelayMs = 0;
};

// The follower for the life of the process, started once.
void FollowLoginSession();

}  // namespace platform::session
