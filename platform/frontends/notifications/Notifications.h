// The desktop's notifications (org.freedesktop.Notifications on the session bus): what the
// person should hear of without looking at the tray. Each cause is told at most once until
// what it says changes; a cause that is over is told again when it comes back.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "system/MacTypes.h"

namespace platform::notifications {

class Notifications {
 public:
  // On the session bus, through GLib's context in the event loop; says nothing without a bus.
  // Made after the switches plugged in at start entered the registry: those are not told.
  // The state folder (none: empty) keeps which desktops were told their session gives no
  // global hot keys.
  explicit Notifications(const std::string& stateFolder = "");
  ~Notifications();
  Notifications(const Notifications&) = delete;
  Notifications& operator=(const Notifications&) = delete;

  // Tells the summary and body as the cause's notification, unless they are what the cause
  // told last.
  void Tell(const std::string& cause, const std::string& summary, const std::string& body = "");
  // As Tell, with one action the person can choose (the desktop shows it as a button); chosen
  // runs on the main thread when it is.
  void Offer(const std::string& cause, const std::string& summary, const std::string& body,
             const std::string& action, std::function<void()> chosen);
  // The cause is over: what it says next is told again.
  void Forget(const std::string& cause);

  // After the Dock tile changed, while a device is plugged in: the switch's own port count (its
  // port hot keys, whichever computers are on), told once as the switch connected, for a switch
  // that arrived after start. Never told for a change of port.
  void FollowSwitch();
  // After a device was plugged in or out: the switch told as connected went away.
  void FollowDevices();
  // Another program holds the hot key (held), or it is the program's again.
  void HotKeyHeldElsewhere(UInt32 keyCode, UInt32 modifiers, bool held);
  // The desktop gives this process no global hot keys, for the reason: told once per desktop
  // (XDG_CURRENT_DESKTOP and XDG_SESSION_TYPE) and reason, across starts, until the desktop
  // binds the hot keys.
  void HotKeysUnavailable(const std::string& why);
  // The monitors' switching said a line (a monitor that does not answer or did not switch,
  // an i2c device refused), told as it was said.
  void MonitorNotSwitched(const std::string& line);
  // A switch's device node refused to open for lack of permission; from any thread.
  void NoPermission(const std::string& node);

 private:
  // The offer of GNOME's own shortcuts taken: they are installed, and what was done is told.
  void AddGnomeShortcuts();
  // Whether the desktop was told this before, in this start or an earlier one; it is noted as told.
  bool DesktopToldBefore(const std::string& why);
  // The desktop bound the hot keys: what it says when it gives none is news again.
  void ForgetDesktop();
  // Whether the cause's text is new; it is kept as told.
  bool IsNew(const std::string& cause, const std::string& summary, const std::string& body);
  // Sends the notification; with an action, its choice runs chosen.
  void Notify(const std::string& summary, const std::string& body, const std::string& action,
              std::function<void()> chosen);
  static void OnActionInvoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                              GVariant* parameters, gpointer self);

  std::string desktopNote;  // the file of the desktops told; empty: none kept
  GDBusConnection* bus = nullptr;
  guint actionSubscription = 0;
  std::map<std::string, std::string> told;
  std::map<guint32, std::function<void()>> offers;  // by the notification's id
  bool switchConnected = false;
  // The registry held a switch when this was made: its first reading is not told.
  bool switchAtStart = false;
  // Lives as long as this, so that a refusal marshalled from another thread never outlives it.
  std::shared_ptr<Notifications*> self;
};

}  // namespace platform::notifications
