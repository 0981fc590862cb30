// The desktop front end: GTK 3 on the session's display (Wayland or X11), on the main thread
// inside the application's event loop. It shows the toolbox's windows and the Dock tile, and on
// an X display of an X11 session grabs the hot keys, so they work from any application. One at
// a time.
#pragma once

#include <memory>
#include <string>

#include "frontends/gtk/DesktopModule.h"
#include "frontends/gtk/Tile.h"
#include "frontends/gtk/HotKeyFields.h"
#include "frontends/gtk/ToolboxView.h"
#include "frontends/gtk/X11HotKeys.h"
#include "frontends/notifications/Notifications.h"

namespace platform::gtk {

class FrontEnd {
 public:
  // Null when GTK cannot open a display (neither WAYLAND_DISPLAY nor DISPLAY reaches a server).
  static std::unique_ptr<FrontEnd> Start(const FrontEndOptions& options);
  ~FrontEnd();
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;

  // What the process leaves behind when it ends goes: the key grabs (if any) and what they
  // took from the server, the tray's picture file.
  void GiveBackAtExit();

  ToolboxView& View() { return *view; }
  Tile& DockTile() { return *tile; }

 private:
  explicit FrontEnd(const FrontEndOptions& options);
  static GdkFilterReturn FilterHotKeys(GdkXEvent* event, GdkEvent*, gpointer grabs);
  // After every pass of the loop: the windows, the widgets and the tile show what the person
  // sees now, a process brought to the front presents its front window, and a changed tile
  // has the notifications look at the switch.
  bool Refresh();

  std::unique_ptr<platform::notifications::Notifications> notifications;
  std::unique_ptr<platform::x11::HotKeyGrabs> grabs;  // null off X or in a Wayland session
  std::unique_ptr<ToolboxView> view;
  std::unique_ptr<HotKeyFields> hotKeyFields;
  std::unique_ptr<Tile> tile;
  GDBusConnection* sharedBus = nullptr;  // GLib's shared session bus connection, held while GTK runs
  int refreshStep = 0;
  int frontProcessCalls = 0;
  unsigned followedTileChanges = ~0u;
};

// The front end for the life of the process, started once: false when the display cannot be
// opened. When the process exits normally it gives the display back what its hot key grabs
// took (an ended process loses its grabs anyway, but not the keyboard changes).
bool StartDesktop(const FrontEndOptions& options);

}  // namespace platform::gtk
