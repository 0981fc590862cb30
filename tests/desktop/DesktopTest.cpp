#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <memory>
#include <string>

#include "Desktop.h"
#include "XvfbServer.h"

namespace {

const std::string kArt = ORRENDEL_SOURCE_DIR "/icons/";

// The program with a simulated four-port HID switch on its own X server, its tile in a window.
class Desktop : public testing::Test {
 protected:
  void SetUp() override {
    START_XVFB_IN_FIXTURE(server);
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // The program's windows come and go while the test looks at them.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    program.reset();
    if (display) XCloseDisplay(display);
  }

  void Start() {
    program = std::make_unique<RunningOrrendel>(
        std::vector<std::string>{"--switch", "hid:4", "--front-end", "gtk", "--tile-window"});
    ASSERT_TRUE(Eventually([&] { return (tile = WindowTitled(display, "Orrendel")) != 0; }))
        << "no tile window; the program wrote:\n" << program->Errors();
  }

  // Whether the tile shows the icon art, as far as its opaque pixels go.
  bool TileShows(const std::string& icon) {
    GdkPixbuf* shot = Screenshot(display, tile);
    const bool shows = OpaqueMatch(shot, kArt + icon) > 0.99;
    if (shot) g_object_unref(shot);
    return shows;
  }
  // Once the window is drawn, its picture.
  void Keep(Window window, const std::string& name) {
    GdkPixbuf* shot = nullptr;
    Eventually([&] {
      if (shot) g_object_unref(shot);
      shot = Screenshot(display, window);
      return shot && Drawn(shot);
    });
    ASSERT_NE(shot, nullptr);
    KeepArtefact(shot, name);
    g_object_unref(shot);
  }

  // Opens the tile's menu and chooses the selectable item `downs` steps from the top.
  void ChooseFromTileMenu(int downs) {
    int x = 0, y = 0;
    Origin(display, tile, x, y);
    Click(display, x + 64, y + 64, 3);
    Eventually([&] { return PopupShown(); });
    for (int i = 0; i < downs; ++i) Press(display, {XK_Down});
    Press(display, {XK_Return});
  }
  bool PopupShown() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    bool shown = false;
    int largest = 32 * 32;  // the menu, not one of the toolkit's small helper windows
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      XGetWindowAttributes(display, children[i], &attributes);
      if (attributes.override_redirect && attributes.map_state == IsViewable &&
          attributes.width * attributes.height > largest) {
        largest = attributes.width * attributes.height;
        menu = children[i];
        shown = true;
      }
    }
    if (children) XFree(children);
    return shown;
  }

  // A click in the middle of the widget at the window's coordinates (the nib's frame).
  void ClickAt(Window window, int left, int top, int width, int height) {
    int x = 0, y = 0;
    Origin(display, window, x, y);
    Click(display, x + left + width / 2, y + top + height / 2);
  }

  Window OpenPreferences() {
    ChooseFromTileMenu(6);  // Computer 1 to 4, the auto-scan item, Preferences…
    Window dialog = 0;
    Eventually([&] { return (dialog = WindowTitled(display, "Preferences")) != 0; });
    return dialog;
  }

  std::unique_ptr<XvfbServer> server;
  Display* display = nullptr;
  std::unique_ptr<RunningOrrendel> program;
  Window tile = 0, menu = 0;
};

TEST_F(Desktop, ControlAlt2SwitchesToPort2AndTheTileShowsItOnceSettled) {
  Start();
  EXPECT_TRUE(Eventually([&] { return TileShows("pc1.png"); })) << "port 1 at start";
  Press(display, {XK_Control_L, XK_Alt_L, XK_2});
  EXPECT_TRUE(Eventually([&] { return TileShows("pc2.png"); }));
  Keep(tile, "tile");
  EXPECT_TRUE(program->Running());
}

TEST_F(Desktop, ACombinationAnotherProgramHoldsStaysWithIt) {
  const KeyCode two = XKeysymToKeycode(display, XK_2);
  XGrabKey(display, two, ControlMask | Mod1Mask, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  Start();
  EXPECT_TRUE(Eventually([&] { return TileShows("pc1.png"); }));
  Press(display, {XK_Control_L, XK_Alt_L, XK_2});
  XEvent event{};
  ASSERT_TRUE(Eventually([&] { return XCheckTypedEvent(display, KeyPress, &event); }));
  EXPECT_EQ(event.xkey.keycode, two) << "the press went to the program holding the grab";
  Press(display, {XK_Control_L, XK_Alt_L, XK_3});
  EXPECT_TRUE(Eventually([&] { return TileShows("pc3.png"); })) << "the other hot keys work";
}

TEST_F(Desktop, TheTileMenuChoosesAPort) {
  Start();
  EXPECT_TRUE(Eventually([&] { return TileShows("pc1.png"); }));
  int x = 0, y = 0;
  Origin(display, tile, x, y);
  Click(display, x + 64, y + 64, 3);
  ASSERT_TRUE(Eventually([&] { return PopupShown(); }));
  Keep(menu, "tile-menu");
  for (int i = 0; i < 3; ++i) Press(display, {XK_Down});  // Computer 1 (checked), 2, 3
  Press(display, {XK_Return});
  EXPECT_TRUE(Eventually([&] { return TileShows("pc3.png"); }));
}

TEST_F(Desktop, APreferencesHotKeyCapturedWithF5WorksAfterOK) {
  Start();
  EXPECT_TRUE(Eventually([&] { return TileShows("pc1.png"); }));
  Window dialog = OpenPreferences();
  ASSERT_NE(dialog, 0u);
  Keep(dialog, "preferences");
  ClickAt(dialog, 275, 80, 165, 22);  // port 2's field
  Press(display, {XK_F5});
  ClickAt(dialog, 370, 425, 80, 22);  // OK
  EXPECT_TRUE(Eventually([&] { return WindowTitled(display, "Preferences") == 0; })) << "closed";
  Press(display, {XK_Control_L, XK_Alt_L, XK_F5});
  EXPECT_TRUE(Eventually([&] { return TileShows("pc2.png"); }));
}

TEST_F(Desktop, CancelAndTheCloseBoxDiscardACapturedKey) {
  Start();
  EXPECT_TRUE(Eventually([&] { return TileShows("pc1.png"); }));
  Window dialog = OpenPreferences();
  ASSERT_NE(dialog, 0u);
  ClickAt(dialog, 275, 80, 165, 22);
  Press(display, {XK_F6});
  ClickAt(dialog, 280, 425, 80, 22);  // Cancel
  ASSERT_TRUE(Eventually([&] { return WindowTitled(display, "Preferences") == 0; }));

  dialog = OpenPreferences();
  ASSERT_NE(dialog, 0u);
  ClickAt(dialog, 275, 110, 165, 22);  // port 3's field
  Press(display, {XK_F7});
  // The window manager's close button: WM_DELETE_WINDOW to the window.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = dialog;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, dialog, False, NoEventMask, &close);
  XSync(display, False);
  ASSERT_TRUE(Eventually([&] { return WindowTitled(display, "Preferences") == 0; }));

  // The keys in force are still the old ones: 2 for port 2, 3 for port 3.
  Press(display, {XK_Control_L, XK_Alt_L, XK_2});
  EXPECT_TRUE(Eventually([&] { return TileShows("pc2.png"); }));
  Press(display, {XK_Control_L, XK_Alt_L, XK_3});
  EXPECT_TRUE(Eventually([&] { return TileShows("pc3.png"); }));
}

}  // namespace
