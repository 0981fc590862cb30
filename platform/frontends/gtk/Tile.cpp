#include "frontends/gtk/Tile.h"

#include <gdk/gdkx.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "carbon/Dock.h"
#include "carbon/Menus.h"
#include "carbon/SwitchGate.h"
#include "carbon/TileIcons.h"
#include "corefoundation/CFBundle.h"
#include "corefoundation/CFString.h"
#include "frontends/gtk/TilePosition.h"
#include "glib/Bus.h"
#include "iokit/HeldDevices.h"
#include "system/FileContents.h"
#include "computers/Computers.h"
#include "system/SwitchSource.h"

namespace platform::gtk {

using platform::user::MenuItemView;
using platform::user::MenuView;
using platform::user::ShownIcon;

namespace {

constexpr int kTileSize = 128;
constexpr int kDockMenu = 0;  // in Choice::menuBarPosition: the Dock tile menu
constexpr guint kRestMilliseconds = 300;  // after the last move of a drag
constexpr char kTrayId[] = "orrendel";
constexpr char kApplicationId[] = "org.orrendel.Orrendel";
// Where the indicator serves its item on the bus, named after its id.
constexpr char kTrayItemPath[] = "/org/ayatana/NotificationItem/orrendel";

// A tray host is reached over the session bus; without one (a bare X server) there is no tray.
bool SessionBusAvailable() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const std::string socket = std::string(g_get_user_runtime_dir()) + "/bus";
  return g_file_test(socket.c_str(), G_FILE_TEST_EXISTS);
}

bool MenuIsEmpty(GtkWidget* menu) {
  GList* held = gtk_container_get_children(GTK_CONTAINER(menu));
  g_list_free(held);
  return held == nullptr;
}

bool ProgramHasMenus() {
  const std::optional<MenuView> dock = platform::user::DockMenu();
  if (dock && !dock->items.empty()) return true;
  for (const MenuView& menu : platform::user::MenuBar())
    if (!menu.items.empty()) return true;
  return false;
}

// What the tile shows, in words: the port whose picture it is; that no switch is held; else
// (a switch held and not yet settled, or a picture of no port) the application's name alone.
std::string StateText() {
  if (const std::optional<unsigned> port = platform::user::DockTilePort())
    return platform::computers::WithComputerName(
        platform::bundle::LocalizedText("Orrendel: Computer %s", {std::to_string(*port)}), *port);
  if (platform::iokit::HeldDevices().empty()) return platform::bundle::LocalizedText("Orrendel: no switch");
  return "Orrendel";
}

// A port item of the Dock menu ('SPC1' to 'SPC4') with the name the computers' file gives the
// port: "Computer 2 — Work laptop". The program's own menu stays as it is.
std::string ItemText(const MenuItemView& item, int menuBarPosition) {
  const unsigned port = platform::carbon::PortOfMenuCommand(item.command);
  if (menuBarPosition != kDockMenu || port == 0) return item.text;
  return platform::computers::WithComputerName(item.text, port);
}

// The bundle's icon theme (Resources/icons, a hicolor theme); "" without one.
std::string BundleIconTheme() {
  CFURLRef url = CFBundleCopyResourceURL(CFBundleGetMainBundle(), CFSTR("icons"), nullptr, nullptr);
  if (!url) return "";
  UInt8 path[4096] = {};
  const bool found = CFURLGetFileSystemRepresentation(url, true, path, sizeof path);
  CFRelease(url);
  return found ? reinterpret_cast<const char*>(path) : "";
}

// The name the tile's picture has in the icon theme: the application's id for its own icon and
// for the switch's picture, which is the same; the id and the icon's name for a port's
// ("org.orrendel.Orrendel-pc2"). None for a picture of no icon, or one the theme lacks.
std::optional<std::string> ThemedName(const ShownIcon& shown, const std::string& theme) {
  if (shown.what == ShownIcon::kNoIcon || theme.empty()) return std::nullopt;
  std::string name = kApplicationId;
  if (shown.what == ShownIcon::kIcon && shown.name != "tessaline") name += "-" + shown.name;
  if (!g_file_test((theme + "/hicolor/128x128/apps/" + name + ".png").c_str(), G_FILE_TEST_IS_REGULAR))
    return std::nullopt;
  return name;
}

// Set by the registry's work, which must not call back into it: the state is read afresh at
// the next refresh. One observer for the process, as a tile cannot take its own back.
bool heldDevicesChanged = true;
// The computers' file named a port anew: the state's words change with it.
bool namesChanged = false;

}  // namespace

struct Tile::Choice {
  Tile* tile;
  int menuBarPosition;  // from 1, or kDockMenu
  MenuItemIndex item;
};

Tile::Tile(const std::string& applicationIcon, bool alwaysWindow, const std::string& stateFolder)
    : applicationIcon(applicationIcon), stateFolder(stateFolder) {
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Orrendel");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
  // Stacked as any window is: never above the settings or anything else the person raised.
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_widget_set_size_request(window, kTileSize, kTileSize);
  if (!stateFolder.empty())
    if (const std::optional<TilePosition> kept = LoadTilePosition(stateFolder, gdk_display_get_default(), kTileSize))
      gtk_window_move(GTK_WINDOW(window), kept->x, kept->y);
  GtkWidget* box = gtk_event_box_new();
  image = gtk_image_new();
  gtk_container_add(GTK_CONTAINER(box), image);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_BUTTON1_MOTION_MASK);
  g_signal_connect(box, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(box, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(box, "motion-notify-event", G_CALLBACK(OnDrag), this);
  g_signal_connect(window, "configure-event", G_CALLBACK(OnMoved), this);
  static const bool watching = [] {
    platform::iokit::OnHeldDevicesChange([] { heldDevicesChanged = true; });
    platform::computers::OnComputersChange([] { namesChanged = true; });
    return true;
  }();
  (void)watching;
  Refresh();
  gtk_widget_show_all(window);
  if (!alwaysWindow && SessionBusAvailable()) ShowTrayIcon();
}

Tile::~Tile() {
  toolTip.reset();
  if (activations) {
    g_dbus_connection_remove_filter(activations, activationFilter);
    g_object_unref(activations);
  }
  if (indicator) g_object_unref(indicator);
  if (keepTimer) g_source_remove(keepTimer);
  RemoveTrayImageFile();
  gtk_widget_destroy(window);
}

GdkPixbuf* Tile::Image(const platform::dock::TileImage& shown) const {
  if (shown.rgba.empty() || shown.rgba.size() < shown.width * shown.height * 4)
    return gdk_pixbuf_new_from_file_at_size(applicationIcon.c_str(), kTileSize, kTileSize, nullptr);
  GBytes* bytes = g_bytes_new(shown.rgba.data(), shown.width * shown.height * 4);
  GdkPixbuf* pixels = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(shown.width),
                                                static_cast<int>(shown.height), static_cast<int>(shown.width * 4));
  g_bytes_unref(bytes);
  if (shown.width == kTileSize && shown.height == kTileSize) return pixels;
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixels, kTileSize, kTileSize, GDK_INTERP_BILINEAR);
  g_object_unref(pixels);
  return scaled;
}

void Tile::Refresh() {
  // A host asks before it opens a menu that has items, and only then: the first items are put
  // there once the program has its menus.
  if (trayMenu && MenuIsEmpty(trayMenu) && ProgramHasMenus()) FillMenu(trayMenu);
  const platform::dock::TileImage shown = platform::user::DockTileImage();
  const unsigned changes = shown.changes;
  if (changes == shownChanges && !heldDevicesChanged && !namesChanged) return;
  heldDevicesChanged = namesChanged = false;
  NameState();
  if (changes == shownChanges) return;
  shownChanges = changes;
  GdkPixbuf* pixels = Image(shown);
  gtk_image_set_from_pixbuf(GTK_IMAGE(image), pixels);
  if (indicator) ShowTrayPicture(pixels, changes);
  if (pixels) g_object_unref(pixels);
}

// The tray item's title and tooltip and the tile window's accessible name say what the tile
// shows.
void Tile::NameState() {
  const std::string text = StateText();
  if (text == stateText) return;
  stateText = text;
  atk_object_set_name(gtk_widget_get_accessible(window), text.c_str());
  if (indicator) app_indicator_set_title(APP_INDICATOR(indicator), text.c_str());
  if (toolTip) toolTip->Say(text);
}

// The tray takes icons by name: the bundle's pictures by their names in its icon theme (which is
// also installed into the desktop's), any other picture as a file of its own.
void Tile::ShowTrayPicture(GdkPixbuf* pixels, unsigned changes) {
  if (const std::optional<std::string> name = ThemedName(platform::user::DockTileIcon(), iconTheme)) {
    app_indicator_set_icon_theme_path(APP_INDICATOR(indicator), iconTheme.c_str());
    app_indicator_set_icon_full(APP_INDICATOR(indicator), name->c_str(), "Orrendel");
    RemoveTrayImageFile();
  } else if (pixels) {
    ShowTrayImage(pixels, changes);
  }
}

// Each image is a new file, so the host loads it afresh; the one before is no longer needed once
// the new one is named. The process's own names, so that two running at once leave each other's
// alone.
void Tile::ShowTrayImage(GdkPixbuf* pixels, unsigned changes) {
  if (!FindTrayImageFolder()) return;
  const std::string name = "orrendel-tile-" + std::to_string(getpid()) + "-" + std::to_string(changes);
  const std::string path = trayImageFolder + "/" + name + ".png";
  gchar* png = nullptr;
  gsize size = 0;
  if (!gdk_pixbuf_save_to_buffer(pixels, &png, &size, "png", nullptr, nullptr)) return;
  const bool written = platform::files::WriteNewFile(path, png, size);
  g_free(png);
  if (!written) return;
  app_indicator_set_icon_theme_path(APP_INDICATOR(indicator), trayImageFolder.c_str());
  app_indicator_set_icon_full(APP_INDICATOR(indicator), name.c_str(), "Orrendel");
  if (!trayImageFile.empty()) std::remove(trayImageFile.c_str());
  trayImageFile = path;
}

// $XDG_RUNTIME_DIR/orrendel, made 0700; one that is already there is taken only when it is a
// folder of the user's own that nobody else can write to, as anyone who can write there could
// put a link where a picture goes. Otherwise a folder made for this process alone.
bool Tile::FindTrayImageFolder() {
  if (!trayImageFolder.empty()) return true;
  const std::string shared = std::string(g_get_user_runtime_dir()) + "/orrendel";
  g_mkdir_with_parents(g_get_user_runtime_dir(), S_IRWXU);
  mkdir(shared.c_str(), S_IRWXU);
  struct stat status {};
  if (lstat(shared.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
      (status.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
    trayImageFolder = shared;
    return true;
  }
  gchar* own = g_dir_make_tmp("orrendel-XXXXXX", nullptr);
  if (!own) return false;
  trayImageFolder = own;
  trayImageFolderIsOwn = true;
  g_free(own);
  return true;
}

void Tile::RemoveTrayImageFile() {
  if (!trayImageFile.empty()) std::remove(trayImageFile.c_str());
  trayImageFile.clear();
  if (trayImageFolderIsOwn) rmdir(trayImageFolder.c_str());
  trayImageFolder.clear();
  trayImageFolderIsOwn = false;
}

namespace {

// Whether an X11 system tray (XEmbed) owns its selection on the default screen, where a
// GtkStatusIcon can show.
bool HasX11SystemTray(GdkDisplay* display) {
  if (!GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
  return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

}  // namespace

void Tile::ShowTrayIcon() {
  // Without a host the indicator would stand a GtkStatusIcon in, an X11 tray icon: where no X11
  // system tray is there to show it (Wayland, or an X display without one) it would show
  // nothing, and the library's status icon reads past the icon theme's search path when its
  // theme path is set; the tile window stands in alone.
  if (!HasX11SystemTray(gdk_display_get_default())) {
    auto* indicatorClass = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
    indicatorClass->fallback = nullptr;
    indicatorClass->unfallback = nullptr;
  }
  AppIndicator* tray = app_indicator_new(kTrayId, kApplicationId, APP_INDICATOR_CATEGORY_HARDWARE);
  indicator = G_OBJECT(tray);
  iconTheme = BundleIconTheme();
  shownChanges = ~0u;
  stateText.clear();
  Refresh();
  trayMenu = BuildMenu();
  app_indicator_set_menu(tray, GTK_MENU(trayMenu));
  // The host asks before it shows the menu: the items are read from the program then.
  DbusmenuServer* server = nullptr;
  g_object_get(tray, "dbus-menu-server", &server, nullptr);
  if (server) {
    DbusmenuMenuitem* root = nullptr;
    g_object_get(server, DBUSMENU_SERVER_PROP_ROOT_NODE, &root, nullptr);
    if (root) {
      g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW, G_CALLBACK(OnTrayMenuAboutToShow), this);
      g_object_unref(root);
    }
    g_object_unref(server);
  }
  WatchActivations();
  if (activations) {
    toolTip = std::make_unique<TrayToolTip>(activations, kTrayItemPath);
    toolTip->Say(stateText);
  }
  // The window stands in while no tray host shows the icon.
  g_signal_connect(tray, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer data) {
                     gtk_widget_set_visible(static_cast<Tile*>(data)->window, !connected);
                   }),
                   this);
  app_indicator_set_status(tray, APP_INDICATOR_STATUS_ACTIVE);
}

// A click on the tray icon (Activate) or a middle click (SecondaryActivate) shows the
// application, as activating the tile window does. The indicator answers only the second and
// does nothing with it; the first is answered here. The bus delivers calls on a thread of its
// own: the application is shown from the main loop.
void Tile::WatchActivations() {
  activations = platform::glib::SharedSessionBus();
  if (!activations) return;
  activationFilter = g_dbus_connection_add_filter(activations, OnBusMessage, nullptr, nullptr);
}

gboolean Tile::OnTrayMenuAboutToShow(DbusmenuMenuitem*, gpointer data) {
  auto* tile = static_cast<Tile*>(data);
  tile->FillMenu(tile->trayMenu);
  return TRUE;
}

GDBusMessage* Tile::OnBusMessage(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
      g_strcmp0(g_dbus_message_get_interface(message), "org.kde.StatusNotifierItem") != 0 ||
      g_strcmp0(g_dbus_message_get_path(message), kTrayItemPath) != 0)
    return message;
  const std::string member = g_dbus_message_get_member(message) ? g_dbus_message_get_member(message) : "";
  if (member != "Activate" && member != "SecondaryActivate" && member != "XAyatanaSecondaryActivate") return message;
  g_main_context_invoke(nullptr, +[](gpointer) -> gboolean {
    platform::user::ShowApplication();
    return G_SOURCE_REMOVE;
  }, nullptr);
  if (member != "Activate") return message;
  GDBusMessage* reply = g_dbus_message_new_method_reply(message);
  g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(reply);
  g_object_unref(message);
  return nullptr;
}

// A right press opens the menu; a left click (pressed and released without dragging) shows
// the application; a left press dragged further than a click moves the window (OnDrag).
gboolean Tile::OnButton(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* tile = static_cast<Tile*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_SECONDARY) {
    tile->OpenMenu(reinterpret_cast<GdkEvent*>(event));
  } else if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
    tile->press = Press{static_cast<int>(event->x), static_cast<int>(event->y), static_cast<int>(event->x_root),
                        static_cast<int>(event->y_root)};
  } else if (event->type == GDK_BUTTON_RELEASE && event->button == GDK_BUTTON_PRIMARY) {
    const bool clicked = tile->press.has_value();
    tile->press.reset();
    if (clicked) platform::user::ShowApplication();
  }
  return TRUE;
}

gboolean Tile::OnDrag(GtkWidget* box, GdkEventMotion* event, gpointer data) {
  auto* tile = static_cast<Tile*>(data);
  if (!tile->press || !gtk_drag_check_threshold(box, tile->press->x, tile->press->y, static_cast<int>(event->x),
                                                static_cast<int>(event->y)))
    return FALSE;
  // From where it was pressed: the window follows the pointer from the first move on.
  const Press pressed = *tile->press;
  tile->press.reset();
  tile->moving = true;
  gtk_window_begin_move_drag(GTK_WINDOW(tile->window), GDK_BUTTON_PRIMARY, pressed.rootX, pressed.rootY, event->time);
  return TRUE;
}

// Where the person moved the window to is kept for the next run, once it has come to rest
// (a drag moves it many times).
gboolean Tile::OnMoved(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* tile = static_cast<Tile*>(data);
  if (!tile->moving || tile->stateFolder.empty()) return FALSE;
  if (tile->keepTimer) g_source_remove(tile->keepTimer);
  tile->keepTimer = g_timeout_add(kRestMilliseconds, KeepPosition, tile);
  return FALSE;
}

gboolean Tile::KeepPosition(gpointer data) {
  auto* tile = static_cast<Tile*>(data);
  tile->keepTimer = 0;
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(tile->window), &x, &y);
  if (!tile->kept || tile->kept->x != x || tile->kept->y != y) {
    if (SaveTilePosition(tile->stateFolder, {x, y})) tile->kept = TilePosition{x, y};
  }
  return G_SOURCE_REMOVE;
}

GtkWidget* Tile::OpenMenu(const GdkEvent* trigger) {
  GtkWidget* menu = BuildMenu();
  gtk_menu_attach_to_widget(GTK_MENU(menu), window, nullptr);
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     // Gone once it closed, after the chosen item's activation.
                     g_idle_add(+[](gpointer menu) {
                       gtk_widget_destroy(GTK_WIDGET(menu));
                       return G_SOURCE_REMOVE;
                     }, shell);
                   }),
                   nullptr);
  gtk_widget_show_all(menu);
  gtk_menu_popup_at_pointer(GTK_MENU(menu), trigger);
  return menu;
}

GtkWidget* Tile::BuildMenu() {
  GtkWidget* menu = gtk_menu_new();
  FillMenu(menu);
  return menu;
}

// The Dock tile menu as the program leaves it after its populate event, then the menu bar's
// menus, in place of what the menu held.
void Tile::FillMenu(GtkWidget* menu) {
  GList* held = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* each = held; each; each = each->next) gtk_widget_destroy(GTK_WIDGET(each->data));
  g_list_free(held);
  openedDock = platform::user::OpenDockMenu();
  if (openedDock) AddItems(menu, *openedDock, kDockMenu);
  openedMenuBar.clear();
  for (UInt16 position = 1; std::optional<MenuView> opened = platform::user::OpenMenuBarMenu(position); ++position)
    openedMenuBar.push_back(*opened);
  bool first = !openedDock || openedDock->items.empty();
  for (size_t i = 0; i < openedMenuBar.size(); ++i) {
    if (!first) gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    first = false;
    AddItems(menu, openedMenuBar[i], static_cast<int>(i + 1));
  }
  gtk_widget_show_all(menu);
}

void Tile::AddItems(GtkWidget* menu, const MenuView& opened, int menuBarPosition) {
  for (const MenuItemView& item : opened.items) {
    GtkWidget* widget;
    if (item.separator) {
      widget = gtk_separator_menu_item_new();
    } else if (item.mark == checkMark) {
      widget = gtk_check_menu_item_new_with_label(ItemText(item, menuBarPosition).c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
    } else {
      widget = gtk_menu_item_new_with_label(ItemText(item, menuBarPosition).c_str());
    }
    gtk_widget_set_sensitive(widget, item.enabled);
    if (!item.separator)
      g_signal_connect_data(widget, "activate", G_CALLBACK(OnChoose), new Choice{this, menuBarPosition, item.index},
                            +[](gpointer choice, GClosure*) { delete static_cast<Choice*>(choice); },
                            GConnectFlags{});
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
}

void Tile::OnChoose(GtkMenuItem*, gpointer data) {
  const Choice& choice = *static_cast<Choice*>(data);
  Tile& tile = *choice.tile;
  if (choice.menuBarPosition == kDockMenu) {
    platform::NoteSwitchAskedFor(platform::SwitchSource::kMenu);
    if (tile.openedDock) platform::user::ChooseOpenedDockMenuItem(*tile.openedDock, choice.item);
  } else if (static_cast<size_t>(choice.menuBarPosition) <= tile.openedMenuBar.size()) {
    platform::user::ChooseOpenedMenuBarItem(tile.openedMenuBar[choice.menuBarPosition - 1], choice.item);
  }
}

}  // namespace platform::gtk
