/*
 * Runs the program on a private X server for each test, acts with keys and pointer, and judges the
 * result by pixels, window properties and the files the program writes. Start launches the program
 * and finds the tile; most tests then wait for port 1's icon before they act. The program answers
 * in its own time, so results are polled with Eventually instead of being read once. Dialog
 * widgets are addressed by fixed coordinates inside the window. Environment variables meant for
 * the program have to be set before Start, because the child inherits them there.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Desktop.h"
#include "Locale.h"
#include "ServerAction.h"
#include "TemporaryDirectory.h"
#include "XvfbServer.h"

namespace {

// Ends in a slash, as icon names are appended directly.
const std::string kArt = ORRENDEL_SOURCE_DIR "/icons/";

// A part of the window's picture once it is drawn, as raw pixels.
std::vector<guchar> Part(Display* display, Window window, int left, int top, int width, int height) {
  std::vector<guchar> pixels;
  // Retries until the window is drawn. If that does not happen in time the result stays empty,
  // which Blank does not take for a blank area.
  Eventually([&] {
    GdkPixbuf* shot = Screenshot(display, window);
    const bool drawn = shot && Drawn(shot);
    if (drawn) {
      pixels.clear();
      for (int row = top; row < top + height; ++row) {
        // Screenshot gives three bytes a pixel without alpha, hence left * 3. A part of 220 by 18
        // comes back as 220 * 18 * 3 = 11880 bytes, with the row padding left out. The part has to
        // lie inside the window.
        const guchar* line = gdk_pixbuf_read_pixels(shot) + row * gdk_pixbuf_get_rowstride(shot) + left * 3;
        pixels.insert(pixels.end(), line, line + width * 3);
      }
    }
    if (shot) g_object_unref(shot);
    return drawn;
  });
  return pixels;
}

// The program with a simulated four-port HID switch on its own X server, its tile in a window.
class Desktop : public testing::Test {
 protected:
  // The server has to be up before XOpenDisplay, which with null connects to the display named by
  // DISPLAY. A machine without Xvfb skips the tests and does not fail them.
  void SetUp() override {
    if (!XvfbServer::Installed()) GTEST_SKIP() << "skipped: Xvfb is not installed";
    server = std::make_unique<XvfbServer>(Screen());
    ASSERT_TRUE(server->Running()) << server->Problem();
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // The program's windows come and go while the test looks at them.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    // The program ends first, while its display still exists; the server goes last, with the
    // fixture's members.
    program.reset();
    if (display) XCloseDisplay(display);
  }

  // Read by SetUp, so a derived fixture chooses its screen by overriding this.
  virtual const char* Screen() const { return "1024x768x24"; }

  // Returns once the tile is visible, which is earlier than its icon being right: tests wait for
  // TileShows themselves. The hot key file, if given, is in the program's folder before it starts.
  void Start(const std::string& switchChoice = "hid:4", const std::string& hotKeyFile = "") {
    program = std::make_unique<RunningOrrendel>(
        std::vector<std::string>{"--switch", switchChoice, "--front-end", "gtk", "--tile-window"}, hotKeyFile);
    ASSERT_TRUE(Eventually([&] { return (tile = WindowTitled(display, "Orrendel")) != 0; }))
        << "no tile window; the program wrote:\n" << program->Errors();
  }

  // Whether the tile shows the icon art, as far as its opaque pixels go.
  bool TileShows(const std::string& icon) {
    // One look without waiting, so callers wrap it in Eventually.
    GdkPixbuf* shot = Screenshot(display, tile);
    const bool shows = OpaqueMatch(shot, kArt + icon) > 0.99;
    if (shot) g_object_unref(shot);
    return shows;
  }
  // Once the window is drawn, its picture.
  void Keep(Window window, const std::string& name) {
    GdkPixbuf* shot = nullptr;
    Eventually([&] {
      // Each pass releases the picture of the pass before; the last one survives the loop and is
      // released after it is saved.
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
    // Button 3 in the tile opens its menu. The offset of 64 is added to the tile's origin because
    // XTest takes screen coordinates.
    Click(display, x + 64, y + 64, 3);
    Eventually([&] { return PopupShown(); });
    // Nothing is selected when the menu opens, so the first Down lands on the first item: 3 steps
    // choose Computer 3.
    for (int i = 0; i < downs; ++i) Press(display, {XK_Down});
    Press(display, {XK_Return});
  }
  // Looks through the root's direct children for the largest visible override-redirect window, the
  // kind that menus are, and leaves it in `menu`. When none is found `menu` keeps its former
  // value, so use it only after a true result.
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
        // Raising the bar with each match makes the largest window win, whatever the order of the
        // children.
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
    // For the frame 275, 80, 165, 22 the click lands at 275 + 82 = 357 and 80 + 11 = 91 from the
    // window's corner.
    Click(display, x + left + width / 2, y + top + height / 2);
  }

  // Keys typed from here on go to the window: with no window manager to give it the
  // keyboard, the server's focus follows the pointer.
  void PointInto(Window window) {
    int x = 0, y = 0;
    Origin(display, window, x, y);
    // Just inside the corner, and without a click, so the focus within the dialog stays on the
    // field that has it.
    MoveTo(display, x + 8, y + 8);
  }

  // Gives 0 when the dialog does not appear, so callers check the result. It waits for the English
  // title and does not serve a test in another language.
  Window OpenPreferences() {
    ChooseFromTileMenu(6);  // Computer 1 to 4, the auto-scan item, Preferences…
    Window dialog = 0;
    Eventually([&] { return (dialog = WindowTitled(display, "Orrendel Preferences")) != 0; });
    return dialog;
  }

  // Members are destroyed in reverse order, so the program is gone before the server even if
  // TearDown did not get to it.
  std::unique_ptr<XvfbServer> server;
  Display* display = nullptr;
  std::unique_ptr<RunningOrrendel> program;
  Window tile = 0, menu = 0;
};

TEST_F(Desktop, ControlAlt2SwitchesToPort2AndTheTileShowsItOnceSettled) {
  Start();
  // Waiting for port 1 first shows that the program is up before the keys are pressed, and that
  // the later icon is a change.
  EXPECT_TRUE(Eventually([&] { return TileShows("pc1.png"); })) << "port 1 at start";
  Press(display, {XK_Control_L, XK_Alt_L, XK_2});
  EXPECT_TRUE(Eventually([&] { return TileShows("pc2.png"); }));
  Keep(tile, "tile");
  EXPECT_TRUE(program->Running());
}

// A file of the process in /proc, read whole.
std::string ProcessFile(pid_t pid, const std::string& name) {
  // Files in /proc report a size of 0, so the text is read to its end and not by its size.
  std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The front end draws nothing with GL: once the tile and the settings window are drawn, no GL
// library or Mesa driver is mapped.
TEST_F(Desktop, LoadsNoGLLibrary) {
  Start();
  ASSERT_TRUE(Eventually([&] { return TileShows("pc1.png"); }));
  const Window dialog = OpenPreferences();
  ASSERT_NE(dialog, 0u);
  // Keep waits for the dialog to be drawn; libraries loaded for drawing are mapped by then.
  Keep(dialog, "preferences-without-gl");
  const std::string maps = ProcessFile(program->Id(), "maps");
  // Proves that the map was read and the front end is in it. On an empty text the searches below
  // would find nothing and pass for the wrong reason.
  ASSERT_NE(maps.find("Desktop.so"), std::string::npos) << "the desktop module is mapped";
  for (const char* library : {"/libGL", "/libEGL", "/libGLX", "/dri/", "/libLLVM", "/libgallium"})
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped:\n" << maps;
}

TEST_F(Desktop, ACombinationAnotherProgramHoldsStaysWithIt) {
  const KeyCode two = XKeysymToKeycode(display, XK_2);
  // The server lets only one client grab a given key with given modifiers. The test takes
  // Control+Alt+2 (Mod1 is Alt) before the program starts, so the program's own request for it
  // comes second.
  XGrabKey(display, two, ControlMask | Mod1Mask, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  // Without the sync the grab could still sit in the connection's buffer when the program asks for
  // the key.
  XSync(display, False);
  Start();
  EXPECT_TRUE(Eventually([&] { return TileShows("pc1.png"); }));
  Press(display, {XK_Control_L, XK_Alt_L, XK_2});
  XEvent event{};
  // The check does not block, so a press that never arrives ends in a failed poll and not in a
  // hanging test.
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
  // Opened by hand here, unlike in ChooseFromTileMenu, to take a picture of the menu before an
  // item is chosen.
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
  // The click before gave port 2's field the focus, so F5 is captured there as the new key.
  Press(display, {XK_F5});
  ClickAt(dialog, 370, 425, 80, 22);  // OK
  // The dialog has to be gone before the combination is pressed, or the key could go to its field.
  EXPECT_TRUE(Eventually([&] { return WindowTitled(display, "Orrendel Preferences") == 0; })) << "closed";
  Press(display, {XK_Control_L, XK_Alt_L, XK_F5});
  EXPECT_TRUE(Eventually([&] { return TileShows("pc2.png"); }));

  // Control+Alt+F5 is the server's own switch to the fifth terminal: taken while the program
  // holds the key, given back when it ends.
  EXPECT_EQ(ServerActionOfControlAlt(display, XK_F5), XkbSA_NoAction);
  // Ends the program and waits for it, so the next line sees the server after the keys were given
  // back.
  program.reset();
  EXPECT_EQ(ServerActionOfControlAlt(display, XK_F5), XkbSA_SwitchScreen);
}

// A file not yet written reads as an empty string, which lets tests poll for it.
std::string HotKeyFileIn(const std::string& folder) {
  std::ifstream file(folder + "/HOTKEY.CFG", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A hot key file's 160 bytes: for each port its virtual key code (little-endian) and its name
// in 36 bytes.
std::string HotKeyFileOf(const std::vector<std::pair<unsigned int, std::string>>& keys) {
  std::string bytes;
  for (const auto& [code, name] : keys) {
    // Lowest byte first: code 36 becomes the bytes 0x24, 0, 0, 0.
    for (int b = 0; b < 4; ++b) bytes += static_cast<char>(code >> (8 * b) & 0xFF);
    // Zeros fill the name up to 36 bytes, so it may not be longer than that. With the 4 bytes of
    // the code a port takes 40, and four ports make 160.
    bytes += name + std::string(36 - name.size(), '\0');
  }
  return bytes;
}

TEST_F(Desktop, ReturnInAHotKeyFieldConfirmsTheSettingsAndEscapeLeavesThem) {
  Start();
  EXPECT_TRUE(Eventually([&] { return TileShows("pc1.png"); }));
  Window dialog = OpenPreferences();
  ASSERT_NE(dialog, 0u);
  ClickAt(dialog, 275, 80, 165, 22);  // port 2's field
  Press(display, {XK_F5});            // captured
  Press(display, {XK_Return});
  ASSERT_TRUE(Eventually([&] { return WindowTitled(display, "Orrendel Preferences") == 0; })) << "confirmed";
  std::string saved;
  // Waiting for the full 160 bytes keeps a half-written file out of the comparison; `saved` then
  // serves as the reference for the Escape part.
  EXPECT_TRUE(Eventually([&] { return (saved = HotKeyFileIn(program->Folder())).size() == 160; }));
  // Port 2's record begins at byte 40. It holds 0x60 in four bytes, then "F5" and the first
  // filling zero, 7 bytes in all. The length is passed because the literal contains zeros.
  EXPECT_EQ(saved.substr(40, 7), std::string("\x60\0\0\0F5\0", 7)) << "port 2's key saved as F5";
  Press(display, {XK_Control_L, XK_Alt_L, XK_F5});
  EXPECT_TRUE(Eventually([&] { return TileShows("pc2.png"); }));

  // It opens with the focus in Computer 1's field: a key there, then Escape.
  dialog = OpenPreferences();
  ASSERT_NE(dialog, 0u);
  // The keys that follow need the pointer in the dialog, which the menu choice left elsewhere. A
  // click could move the focus to another field.
  PointInto(dialog);
  Press(display, {XK_F7});
  Press(display, {XK_Escape});
  ASSERT_TRUE(Eventually([&] { return WindowTitled(display, "Orrendel Preferences") == 0; })) << "left";
  // Equal to the file saved by Return, so F7 did not reach it; the key press below checks the same
  // for the running program.
  EXPECT_EQ(HotKeyFileIn(program->Folder()), saved) << "nothing saved";
  Press(display, {XK_Control_L, XK_Alt_L, XK_1});
  EXPECT_TRUE(Eventually([&] { return TileShows("pc1.png"); })) << "port 1 keeps its key";
}

TEST_F(Desktop, AHotKeyFileHoldingReturnAndEscapeLoadsAndThoseHotKeysSwitch) {
  // One pair for each port in order, so Return belongs to port 2 and Escape to port 3. These two
  // keys also confirm and close the dialog; here they come from the file without passing through
  // it.
  const std::string file = HotKeyFileOf({{18, "1"}, {36, "Enter"}, {53, "Escape"}, {21, "4"}});
  Start("hid:4", file);
  EXPECT_TRUE(Eventually([&] { return TileShows("pc1.png"); }));
  Press(display, {XK_Control_L, XK_Alt_L, XK_Return});
  EXPECT_TRUE(Eventually([&] { return TileShows("pc2.png"); })) << program->Errors();
  Press(display, {XK_Control_L, XK_Alt_L, XK_Escape});
  EXPECT_TRUE(Eventually([&] { return TileShows("pc3.png"); })) << program->Errors();
  // Loading and using the keys leaves the file the same byte for byte.
  EXPECT_EQ(HotKeyFileIn(program->Folder()), file) << "kept as it was";
}

TEST_F(Desktop, ACheckboxClickAndAPopupChoiceReachTheSwitchOnOK) {
  Start();
  EXPECT_TRUE(Eventually([&] { return TileShows("pc1.png"); }));
  Window dialog = OpenPreferences();
  ASSERT_NE(dialog, 0u);
  // Both pictures are taken before any click, as the reference for the reopened dialog.
  const std::vector<guchar> buzzerBefore = Part(display, dialog, 40, 215, 220, 18);
  const std::vector<guchar> periodBefore = Part(display, dialog, 270, 333, 80, 22);
  ClickAt(dialog, 40, 215, 220, 18);  // Buzzer
  ClickAt(dialog, 270, 333, 80, 22);  // the auto-scan period's list opens
  // The list must be open before Down and Return, or the keys would go to the dialog, where Return
  // confirms the settings.
  ASSERT_TRUE(Eventually([&] { return PopupShown(); }));
  Press(display, {XK_Down});
  Press(display, {XK_Return});
  ClickAt(dialog, 370, 425, 80, 22);  // OK
  ASSERT_TRUE(Eventually([&] { return WindowTitled(display, "Orrendel Preferences") == 0; }));

  // Opened again, the dialog shows what it reads from the switch.
  dialog = OpenPreferences();
  ASSERT_NE(dialog, 0u);
  Keep(dialog, "preferences-changed");
  // The comparison shows only that the picture changed, so the same rectangles have to be used
  // before and after.
  EXPECT_NE(Part(display, dialog, 40, 215, 220, 18), buzzerBefore) << "the buzzer is off now";
  EXPECT_NE(Part(display, dialog, 270, 333, 80, 22), periodBefore) << "the period is another one";
}

// Which rows of the switch's options the dialog shows, by the switch's capabilities.
struct Capabilities {
  // The value passed to --switch; its first three letters also name the test and the picture.
  std::string switchChoice;
  bool hubs, triggerKey;
};

// Takes the X server and the helpers from Desktop and adds the parameter, so each kind of switch
// gets a run of its own.
class DialogByCapabilities : public Desktop, public testing::WithParamInterface<Capabilities> {};

// Nothing drawn there but the window's background (which the theme shades a little).
bool Blank(const std::vector<guchar>& pixels) {
  // Each byte is compared with the same channel of the first pixel, which i % 3 picks. With a
  // first red of 240, a red of 216 still passes and 215 does not.
  for (size_t i = 3; i < pixels.size(); ++i)
    if (std::abs(pixels[i] - pixels[i % 3]) > 24) return false;
  // No pixels means that the window was not drawn, which must not pass for a blank area.
  return !pixels.empty();
}

TEST_P(DialogByCapabilities, ShowsTheOptionsTheSwitchHas) {
  Start(GetParam().switchChoice);
  Window dialog = OpenPreferences();
  ASSERT_NE(dialog, 0u);
  Keep(dialog, "preferences-" + GetParam().switchChoice.substr(0, 3));
  // These three rows are expected with both switches. The rows below are compared with the
  // parameter, so they have to be there for one switch and absent for the other.
  EXPECT_FALSE(Blank(Part(display, dialog, 40, 245, 220, 18))) << "the audio row";
  EXPECT_FALSE(Blank(Part(display, dialog, 270, 333, 80, 22))) << "the auto-scan period";
  EXPECT_FALSE(Blank(Part(display, dialog, 40, 333, 230, 22))) << "the auto-scan period's title";
  EXPECT_EQ(!Blank(Part(display, dialog, 40, 275, 220, 18)), GetParam().hubs) << "hub 1";
  EXPECT_EQ(!Blank(Part(display, dialog, 40, 305, 220, 18)), GetParam().hubs) << "hub 2";
  EXPECT_EQ(!Blank(Part(display, dialog, 270, 363, 140, 22)), GetParam().triggerKey) << "the trigger key";
  EXPECT_EQ(!Blank(Part(display, dialog, 40, 363, 230, 22)), GetParam().triggerKey) << "the trigger key's title";
}

INSTANTIATE_TEST_SUITE_P(Switches, DialogByCapabilities,
                         testing::Values(Capabilities{"hid:4", true, true}, Capabilities{"usb:4", false, false}),
                         [](const testing::TestParamInfo<Capabilities>& info) {
                           // Test names may hold only letters, digits and underscores, so "hid:4"
                           // is cut to "hid" before its colon.
                           return info.param.switchChoice.substr(0, 3);
                         });

TEST_F(Desktop, CancelAndTheCloseBoxDiscardACapturedKey) {
  Start();
  EXPECT_TRUE(Eventually([&] { return TileShows("pc1.png"); }));
  Window dialog = OpenPreferences();
  ASSERT_NE(dialog, 0u);
  ClickAt(dialog, 275, 80, 165, 22);
  // Captured in port 2's field but not confirmed; the Control+Alt+2 near the end shows that the
  // old key still holds.
  Press(display, {XK_F6});
  ClickAt(dialog, 280, 425, 80, 22);  // Cancel
  ASSERT_TRUE(Eventually([&] { return WindowTitled(display, "Orrendel Preferences") == 0; }));

  dialog = OpenPreferences();
  ASSERT_NE(dialog, 0u);
  ClickAt(dialog, 275, 110, 165, 22);  // port 3's field
  Press(display, {XK_F7});
  // The window manager's close button: WM_DELETE_WINDOW to the window.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = dialog;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // Format 32 means that the message's data is read as the longs in data.l: the protocol first,
  // then the time.
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  // With no event mask the server delivers the message to the client that created the window, here
  // the program.
  XSendEvent(display, dialog, False, NoEventMask, &close);
  XSync(display, False);
  ASSERT_TRUE(Eventually([&] { return WindowTitled(display, "Orrendel Preferences") == 0; }));

  // The keys in force are still the old ones: 2 for port 2, 3 for port 3.
  Press(display, {XK_Control_L, XK_Alt_L, XK_2});
  EXPECT_TRUE(Eventually([&] { return TileShows("pc2.png"); }));
  Press(display, {XK_Control_L, XK_Alt_L, XK_3});
  EXPECT_TRUE(Eventually([&] { return TileShows("pc3.png"); }));
}

// The window's atoms in a property of atoms (_NET_WM_WINDOW_TYPE, _NET_WM_STATE).
std::vector<std::string> AtomsOf(Display* display, Window window, const char* property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<std::string> names;
  // Reads at most 64 atoms. A missing property gives no data and so an empty list.
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32) {
    // Xlib hands over format 32 data as an array of longs, also where a long has 64 bits, so it is
    // read as Atom and not as 32-bit integers.
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(display, atoms[i]);
      names.emplace_back(name ? name : "");
      if (name) XFree(name);
    }
  }
  if (data) XFree(data);
  return names;
}

// The sizes of the icons in _NET_WM_ICON: width and height before each picture's pixels.
std::vector<std::pair<long, long>> IconSizes(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<std::pair<long, long>> sizes;
  // The length counts 32-bit units: 1 << 20 of them are 4 MiB, room for several large icons.
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 20, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const auto* values = reinterpret_cast<const long*>(data);
    // Steps over the two sizes and the pixels: after a 16 by 16 icon at 0 the next begins at 2 +
    // 256 = 258. The test at + 2 <= count keeps both sizes within the data.
    for (unsigned long at = 0; at + 2 <= count; at += 2 + static_cast<unsigned long>(values[at] * values[at + 1]))
      sizes.emplace_back(values[at], values[at + 1]);
  }
  if (data) XFree(data);
  return sizes;
}

TEST_F(Desktop, TheSettingsAreADialogAndBothWindowsCarryTheApplicationsIcon) {
  Start();
  Window dialog = OpenPreferences();
  ASSERT_NE(dialog, 0u);
  EXPECT_EQ(AtomsOf(display, dialog, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
  EXPECT_EQ(AtomsOf(display, tile, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NORMAL"});
  // A tile without any state gives an empty list and passes: what matters is that it is not kept
  // above other windows.
  for (const std::string& state : AtomsOf(display, tile, "_NET_WM_STATE")) EXPECT_NE(state, "_NET_WM_STATE_ABOVE");
  for (Window window : {dialog, tile}) {
    const auto sizes = IconSizes(display, window);
    EXPECT_FALSE(sizes.empty()) << "no icon on window " << window;
    for (const auto& [width, height] : sizes) EXPECT_GE(width, 16);
  }
  // Not resizable: its least and largest sizes are the same.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(display, dialog, &hints, &supplied));
  // The sizes below mean something only if both flags say that the program set them.
  EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
  EXPECT_EQ(hints.min_width, hints.max_width);
  EXPECT_EQ(hints.min_height, hints.max_height);
}

// The settings on screens of other sizes and at the desktop's double scale.
struct ScreenAndScale {
  const char* screen;  // Xvfb's WxHxD
  int scale;           // GDK_SCALE
};

// Lets GoogleTest show the parameter as "1024x768x24 at 2" in its messages.
void PrintTo(const ScreenAndScale& screen, std::ostream* out) { *out << screen.screen << " at " << screen.scale; }

class DesktopOfSize : public Desktop, public testing::WithParamInterface<ScreenAndScale> {
 protected:
  const char* Screen() const override { return GetParam().screen; }
  void TearDown() override {
    Desktop::TearDown();
    // After the program has ended, so that the next test's program does not inherit the scale.
    unsetenv("GDK_SCALE");
  }
};

TEST_P(DesktopOfSize, TheSettingsOpenCentredAndWhollyOnTheScreenAndReturnConfirmsThem) {
  // Before Start, as the program gets its environment when it is forked.
  setenv("GDK_SCALE", std::to_string(GetParam().scale).c_str(), 1);
  Start();
  Window dialog = OpenPreferences();
  ASSERT_NE(dialog, 0u) << program->Errors();
  int x = 0, y = 0;
  Origin(display, dialog, x, y);
  XWindowAttributes window{};
  ASSERT_TRUE(XGetWindowAttributes(display, dialog, &window));
  const int screenWidth = DisplayWidth(display, DefaultScreen(display));
  const int screenHeight = DisplayHeight(display, DefaultScreen(display));
  // The whole screen, once what it shows of the window is drawn.
  GdkPixbuf* screen = nullptr;
  Eventually([&] {
    if (screen) g_object_unref(screen);
    screen = Screenshot(display, DefaultRootWindow(display));
    // Cuts the window down to what lies on the screen, since at scale 2 it can be larger. Drawn
    // then judges only the dialog: the empty black screen around it would outweigh a small one.
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + window.width, screenWidth), bottom = std::min(y + window.height, screenHeight);
    // The picture is checked before it is cut, and an empty cut would be no valid picture.
    if (!screen || right <= left || bottom <= top) return false;
    GdkPixbuf* shown = gdk_pixbuf_new_subpixbuf(screen, left, top, right - left, bottom - top);
    const bool drawn = Drawn(shown);
    g_object_unref(shown);
    return drawn;
  });
  ASSERT_NE(screen, nullptr);
  KeepArtefact(screen, std::string("settings-on-") + GetParam().screen + "-scale" + std::to_string(GetParam().scale));
  g_object_unref(screen);
  // Along each axis: centred and wholly on the screen where it fits, else from its edge.
  const struct {
    const char* axis;
    int at, length, screen;
  } axes[] = {{"across", x, window.width, screenWidth}, {"down", y, window.height, screenHeight}};
  for (const auto& a : axes) {
    SCOPED_TRACE(a.axis);
    if (a.length <= a.screen) {
      EXPECT_GE(a.at, 0);
      EXPECT_LE(a.at + a.length, a.screen);
      // The middle is found in whole pixels: a length of 600 on 1024 belongs at 212. The tolerance
      // is 2 pixels at scale 1 and 4 at scale 2.
      EXPECT_NEAR(a.at, (a.screen - a.length) / 2, 2 * GetParam().scale) << "centred";
    } else {
      // A window longer than the screen cannot be centred without hiding its beginning, so it has
      // to start at 0.
      EXPECT_EQ(a.at, 0) << "its top left corner on the screen";
    }
  }
  PointInto(dialog);
  Press(display, {XK_Return});
  EXPECT_TRUE(Eventually([&] { return WindowTitled(display, "Orrendel Preferences") == 0; })) << "confirmed";
}

INSTANTIATE_TEST_SUITE_P(Screens, DesktopOfSize,
                         testing::Values(ScreenAndScale{"1024x768x24", 1}, ScreenAndScale{"1920x1080x24", 2},
                                         ScreenAndScale{"1024x768x24", 2}, ScreenAndScale{"1280x1024x24", 2}),
                         [](const testing::TestParamInfo<ScreenAndScale>& info) {
                           std::string name = info.param.screen;
                           // Cuts off the colour depth: "1024x768x24" at scale 2 becomes
                           // "1024x768_scale2". The scale keeps the names apart where a screen
                           // size occurs twice.
                           return name.substr(0, name.rfind('x')) + "_scale" + std::to_string(info.param.scale);
                         });

TEST_F(Desktop, TheTileMovesByDraggingAndStartsThereNextTime) {
  TemporaryDirectory state;
  ASSERT_FALSE(state.path.empty());
  // RunningOrrendel leaves a state folder that is already set alone. Otherwise each run would get
  // one in its own folder, which is deleted with it, and the position would be lost.
  setenv("XDG_STATE_HOME", state.path.c_str(), 1);
  Start();
  int x = 0, y = 0;
  Origin(display, tile, x, y);
  Drag(display, x + 64, y + 64, x + 64 + 200, y + 64 + 150);
  int movedX = 0, movedY = 0;
  EXPECT_TRUE(Eventually([&] {
    Origin(display, tile, movedX, movedY);
    // Exactly the pointer's way, 200 across and 150 down: the tile has to follow without an
    // offset.
    return movedX == x + 200 && movedY == y + 150;
  })) << "at " << movedX << "," << movedY << " from " << x << "," << y;
  EXPECT_EQ(WindowTitled(display, "Orrendel Preferences"), 0u) << "a drag is no click";
  const std::string kept = (state.path / "orrendel" / "tile-position").string();
  EXPECT_TRUE(Eventually([&] {
    std::ifstream file(kept);
    std::string text((std::istreambuf_iterator<char>(file)), {});
    // Both numbers with a space between and a line end after them; a tile at 300, 250 is kept as
    // "300 250". Waiting for the whole text also passes over a file not yet complete.
    return text == std::to_string(movedX) + " " + std::to_string(movedY) + "\n";
  }));

  // Waits for the first run to end before the second starts, so the two do not overlap and the
  // tile found is the new one.
  program.reset();
  Start();
  int againX = 0, againY = 0;
  EXPECT_TRUE(Eventually([&] {
    Origin(display, tile, againX, againY);
    return againX == movedX && againY == movedY;
  })) << "at " << againX << "," << againY;
  // The counterpart to the drag above: pressed and released on one spot, the same button opens the
  // settings.
  Click(display, againX + 64, againY + 64);
  EXPECT_TRUE(Eventually([&] { return WindowTitled(display, "Orrendel Preferences") != 0; })) << "a click shows the settings";
  unsetenv("XDG_STATE_HOME");
}

TEST_F(Desktop, TheProgramSpeaksTheLanguageOfTheLocale) {
  // Set before Start so that the program starts in this language.
  ScopedLocale locale("de_DE.UTF-8");
  Start();
  // Chosen by position, which does not depend on the language, and followed by a wait for the
  // German title.
  ChooseFromTileMenu(6);  // Rechner 1 to 4, the auto-scan item, Einstellungen…
  Window dialog = 0;
  ASSERT_TRUE(Eventually([&] { return (dialog = WindowTitled(display, "Orrendel-Einstellungen")) != 0; }))
      << program->Errors();
  Keep(dialog, "preferences-de");
  EXPECT_EQ(program->Errors().find("Einstellungen"), std::string::npos) << "the diagnostics stay as they are";
}

}  // namespace
