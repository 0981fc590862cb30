// The tray item's tooltip, which the indicator does not serve: a panel reads the item's
// properties with GetAll, which GDBus answers from the indicator's interface alone. On the
// item's own connection, the tooltip is added to those replies on their way out and a Get of
// it is answered; NewToolTip tells the panel when it changes.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

namespace platform::gtk {

class TrayToolTip {
 public:
  // The item served on the connection at the object path.
  TrayToolTip(GDBusConnection* connection, const std::string& itemPath);
  ~TrayToolTip();
  TrayToolTip(const TrayToolTip&) = delete;
  TrayToolTip& operator=(const TrayToolTip&) = delete;

  // The tooltip's title; the panel is told when it changes.
  void Say(const std::string& title);

 private:
  struct Served;  // what the bus's thread reads, kept until its filter is gone

  GDBusConnection* connection;
  Served* served;  // owned by the filter
  guint filter;
};

}  // namespace platform::gtk
