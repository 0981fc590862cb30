// A desktop's tray, as a panel is one: a session bus of the test's own, and on it the
// status-notifier watcher that tray items register with. The test plays the panel: it reads
// what an item shows, opens its menu and clicks, over the same protocols a panel speaks.
#pragma once

#include <gio/gio.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BusService.h"
#include "SessionBus.h"

// One entry of a tray item's menu, as the panel reads it.
struct TrayMenuItem {
  int id = 0;
  std::string label;  // without the mnemonic's underscores
  bool separator = false, enabled = true, visible = true, checked = false;
};

// The watcher on the bus: owns org.kde.StatusNotifierWatcher, says a host is there, and keeps
// the items that register. Serves the bus on a thread of its own.
class TrayHost {
 public:
  explicit TrayHost(const std::string& busAddress);
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  bool Serving() const { return service.Serving(); }  // the watcher's name is owned

  // The first item that registered: its bus name and object path.
  std::optional<std::pair<std::string, std::string>> Item();
  size_t ItemCount();

  // A property of the item's org.kde.StatusNotifierItem interface, as text ("" when absent).
  std::string ItemString(const std::string& property);
  // The same in GVariant's text form, as Get answers it ("" when it has none); and every
  // property as a panel reads them all at once (GetAll).
  std::string PrintedProperty(const std::string& property);
  std::map<std::string, std::string> AllProperties();
  // How many of the item's signals of the name (NewIcon, NewToolTip …) the panel has been sent:
  // every one sent before the reply to the panel's last call.
  int SignalsSeen(const std::string& member);
  // The file the item's icon is: IconName looked up in IconThemePath, as a hicolor theme's
  // 128-pixel application icon or a picture there of its own; "" when there is none.
  std::string IconFile();
  // Whether the item's icon is the icon art (a file of icons/), as far as its opaque pixels go.
  bool IconShows(const std::string& art);

  // What a panel does on a click on the item: opens its menu (AboutToShow, then the layout).
  std::vector<TrayMenuItem> OpenMenu();
  void ClickMenuItem(int id);
  // A click on the item itself (Activate) and a middle click (SecondaryActivate); whether the
  // item answered without an error.
  bool Activate();
  bool SecondaryActivate();
  // Activate sent to another object path on the item's connection.
  bool ActivateAt(const std::string& path);

 private:
  bool ActivateBy(const char* method);
  GVariant* PropertyValue(const std::string& property);  // a new reference, null when absent
  GVariant* Call(const std::string& path, const char* interface, const char* method, GVariant* parameters,
                 const GVariantType* reply);  // a new reference, null on an error
  static void OnMethod(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer host);
  static GDBusMessage* CountSignals(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer host);
  static GVariant* OnProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                              GError**, gpointer host);

  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> items;  // bus name, object path
  std::map<std::string, int> signalsSeen;
  BusService service;  // last: it stops serving before the rest goes
};
