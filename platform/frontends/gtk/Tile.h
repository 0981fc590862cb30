// The Dock tile on the desktop: a small undecorated window showing the tile's image at
// 128×128, or a status-notifier (tray) icon where the desktop has a host for one. Its menu is
// the program's Dock tile menu, opened afresh each time (after the populate event the program
// answers), followed by the menu bar's items. Activating the tile shows the application: a
// left click on the window, a click or middle click on the tray icon. The window is moved by
// dragging it, and starts where it was last moved to.
#pragma once

#include <gtk/gtk.h>
#include <libdbusmenu-glib/menuitem.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "carbon/UserSide.h"
#include "frontends/gtk/TilePosition.h"
#include "frontends/gtk/TrayToolTip.h"

namespace platform::gtk {

class Tile {
 public:
  // The image the tile shows while the program has set none: the application's icon.
  // Always the window when asked for; otherwise the tray icon, and the window while the
  // desktop has no tray host (none without a session bus).
  // The window's place is kept in the state folder; nowhere when it is empty.
  Tile(const std::string& applicationIcon, bool alwaysWindow, const std::string& stateFolder = "");
  ~Tile();
  Tile(const Tile&) = delete;
  Tile& operator=(const Tile&) = delete;

  // Shows the image the Dock tile has now.
  void Refresh();
  // Removes the picture file the tray icon shows (only a picture that is none of the bundle's
  // named icons is a file), and a folder made for it alone, which would outlive the process.
  void RemoveTrayImageFile();

  GtkWidget* Window() const { return window; }
  // Opens the menu, as a right click on the tile window does; the menu stays up until an
  // item is chosen or it is dismissed.
  GtkWidget* OpenMenu(const GdkEvent* trigger);

 private:
  struct Choice;

  GtkWidget* BuildMenu();
  void FillMenu(GtkWidget* menu);
  void AddItems(GtkWidget* menu, const platform::user::MenuView& opened, int menuBarPosition);
  GdkPixbuf* Image(const platform::dock::TileImage& shown) const;  // a new reference
  void NameState();
  void ShowTrayIcon();
  void ShowTrayPicture(GdkPixbuf* pixels, unsigned changes);
  void ShowTrayImage(GdkPixbuf* pixels, unsigned changes);
  bool FindTrayImageFolder();
  void WatchActivations();
  static gboolean OnTrayMenuAboutToShow(DbusmenuMenuitem*, gpointer tile);
  static GDBusMessage* OnBusMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer);
  static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer tile);
  static gboolean OnDrag(GtkWidget* box, GdkEventMotion* event, gpointer tile);
  static gboolean OnMoved(GtkWidget*, GdkEventConfigure*, gpointer tile);
  static gboolean KeepPosition(gpointer tile);
  static void OnChoose(GtkMenuItem*, gpointer choice);

  std::string applicationIcon;
  std::string stateFolder;
  GtkWidget* window = nullptr;
  GtkWidget* image = nullptr;
  GObject* indicator = nullptr;
  GtkWidget* trayMenu = nullptr;  // the indicator's, filled afresh each time the host opens it
  std::string iconTheme;          // the bundle's, where the tray's pictures have names
  std::string trayImageFile;      // the picture the tray shows now
  std::string trayImageFolder;    // where the pictures go, the user's alone; empty until the first
  bool trayImageFolderIsOwn = false;  // made for this process (not the shared one): removed at the end
  GDBusConnection* activations = nullptr;  // the bus the indicator serves, watched for clicks on it
  guint activationFilter = 0;
  std::unique_ptr<TrayToolTip> toolTip;  // on the same bus
  unsigned shownChanges = ~0u;
  std::string stateText;  // what the tray's title and tooltip and the window's accessible name say now
  std::optional<platform::user::MenuView> openedDock;
  std::vector<platform::user::MenuView> openedMenuBar;
  struct Press {
    int x, y;          // in the window
    int rootX, rootY;  // on the screen
  };
  std::optional<Press> press;  // a left press not yet a click or a drag
  bool moving = false;  // the person has moved the window; its places are kept
  std::optional<TilePosition> kept;  // the place last written
  guint keepTimer = 0;  // until the window has come to rest
};

}  // namespace platform::gtk
