#include "frontends/gtk/GtkFrontEnd.h"

#include <gdk/gdkx.h>

#include <cstdlib>
#include <type_traits>

#include "carbon/Processes.h"
#include "carbon/UserSide.h"
#include "glib/Bus.h"
#include "glib/GLibLoop.h"

namespace platform::gtk {

// GTK's libraries share GLib's connection to the session bus (GDK's settings on Wayland, the
// tray's indicator): it is made first, never to end the process when the bus goes away.
std::unique_ptr<FrontEnd> FrontEnd::Start(const FrontEndOptions& options) {
  GDBusConnection* sharedBus = platform::glib::SharedSessionBus();
  if (!gtk_init_check(nullptr, nullptr)) {
    if (sharedBus) g_object_unref(sharedBus);
    return nullptr;
  }
  auto frontEnd = std::unique_ptr<FrontEnd>(new FrontEnd(options));
  frontEnd->sharedBus = sharedBus;
  return frontEnd;
}

FrontEnd::FrontEnd(const FrontEndOptions& options) {
  GdkDisplay* display = gdk_display_get_default();
  // Every window of the application carries its icon: the tile window, the settings.
  gtk_window_set_default_icon_from_file(options.applicationIcon.c_str(), nullptr);
  notifications = std::make_unique<platform::notifications::Notifications>(options.stateFolder);
  if (options.xKeyGrabs && GDK_IS_X11_DISPLAY(display)) {
    grabs = std::make_unique<platform::x11::HotKeyGrabs>(GDK_DISPLAY_XDISPLAY(display));
    grabs->OnHeldElsewhere([this](UInt32 keyCode, UInt32 modifiers, bool held) {
      notifications->HotKeyHeldElsewhere(keyCode, modifiers, held);
    });
    platform::carbon::UseHotKeyGrabs(grabs.get());
    gdk_window_add_filter(nullptr, FilterHotKeys, grabs.get());
  }
  view = std::make_unique<ToolboxView>();
  hotKeyFields = std::make_unique<HotKeyFields>();
  tile = std::make_unique<Tile>(options.applicationIcon, options.tileWindow, options.stateFolder);
  frontProcessCalls = platform::carbon::SetFrontProcessCalls();
  Refresh();
  // Before GLib's step, so that the redraws a refresh queues are found in the same pass.
  refreshStep = platform::carbon::AddLoopStep([this] { return Refresh(); });
  platform::glib::RunGLibInEventLoop();
}

FrontEnd::~FrontEnd() {
  platform::carbon::RemoveLoopStep(refreshStep);
  tile.reset();
  hotKeyFields.reset();
  view.reset();
  if (grabs) {
    gdk_window_remove_filter(nullptr, FilterHotKeys, grabs.get());
    platform::carbon::UseHotKeyGrabs(nullptr);
    grabs.reset();
  }
  notifications.reset();
  gdk_display_flush(gdk_display_get_default());
  if (sharedBus) g_object_unref(sharedBus);
}

void FrontEnd::GiveBackAtExit() {
  tile->RemoveTrayImageFile();
  if (grabs) grabs->ReleaseAll();
  gdk_display_flush(gdk_display_get_default());
}

GdkFilterReturn FrontEnd::FilterHotKeys(GdkXEvent* event, GdkEvent*, gpointer grabs) {
  auto* xEvent = static_cast<XEvent*>(event);
  return static_cast<platform::x11::HotKeyGrabs*>(grabs)->HandleEvent(*xEvent) ? GDK_FILTER_REMOVE
                                                                                : GDK_FILTER_CONTINUE;
}

bool FrontEnd::Refresh() {
  view->Refresh();
  hotKeyFields->Refresh(*view);
  tile->Refresh();
  const unsigned tileChanges = platform::user::DockTileImage().changes;
  if (tileChanges != followedTileChanges) {
    followedTileChanges = tileChanges;
    notifications->FollowSwitch();
  }
  const int calls = platform::carbon::SetFrontProcessCalls();
  if (calls != frontProcessCalls) {
    frontProcessCalls = calls;
    ProcessSerialNumber self{}, front{};
    if (GetCurrentProcess(&self) == noErr && GetFrontProcess(&front) == noErr &&
        self.highLongOfPSN == front.highLongOfPSN && self.lowLongOfPSN == front.lowLongOfPSN)
      view->PresentFrontWindow();
  }
  return false;  // only shows what is there
}

namespace {
// Never destroyed: at exit the event loop's and the toolbox's records it would hand its
// windows, descriptors and timers back to may be gone already (made after it, they are
// destroyed before it), and the process takes the rest with it.
FrontEnd* desktop = nullptr;
}

bool StartDesktop(const FrontEndOptions& options) {
  if (desktop) return true;
  desktop = FrontEnd::Start(options).release();
  if (!desktop) return false;
  std::atexit([] { desktop->GiveBackAtExit(); });
  return true;
}

}  // namespace platform::gtk

// The module's entry, found by name when the executable loads it.
extern "C" bool OrrendelStartDesktop(const platform::gtk::FrontEndOptions& options) {
  static_assert(std::is_same_v<decltype(OrrendelStartDesktop), platform::gtk::StartDesktopEntry>);
  return platform::gtk::StartDesktop(options);
}
