/*
 * Drives the running program from outside, over the session bus and the X display, and checks what
 * a panel and the window list would show. The fixture brings up the X server, the bus and, where
 * wanted, the tray host before a test starts the program, and TearDown ends the program first.
 * Tests act through key presses, menu clicks, activation calls, a changed file or a signal, and
 * read the outcome back through the host or the display. The program answers in its own time, so
 * changes are polled with Eventually, and plain checks lean on a poll that has passed.
 */
#include <gtest/gtest.h>  // before X11, whose macros it would not survive

#include <X11/keysym.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Desktop.h"
#include "ServerAction.h"
#include "TemporaryDirectory.h"
#include "TrayHost.h"
#include "XvfbServer.h"

namespace fs = std::filesystem;

namespace {


// The program on a desktop with a session bus of the test's own, where the test is the panel
// that shows tray items (or, with `withHost` false, a desktop without a tray).
class Tray : public testing::Test {
 protected:
  void SetUp() override { Prepare(true); }
  // The program ends while the bus and the host it talks to still exist, and the host goes before
  // the bus it was connected to. This also runs after a skipped or failed Prepare, so members may
  // still be null: resetting an empty pointer does nothing, and the display is checked.
  void TearDown() override {
    program.reset();
    host.reset();
    bus.reset();
    unsetenv("XDG_RUNTIME_DIR");
    if (display) XCloseDisplay(display);
  }

  // Each step needs the one before it. A skip or a failed assertion just returns from here, which
  // is enough: gtest does not run the test body after SetUp was skipped or failed fatally.
  void Prepare(bool withHost) {
    START_XVFB_IN_FIXTURE(server);
    if (!SessionBus::Installed()) GTEST_SKIP() << "skipped: dbus-daemon is not installed";
    bus = std::make_unique<SessionBus>();
    ASSERT_FALSE(bus->Address().empty()) << bus->Problem();
    if (withHost) {
      host = std::make_unique<TrayHost>(bus->Address());
      ASSERT_TRUE(host->Serving()) << "the watcher's name on the bus";
    }
    // Set before the program starts, as a child process gets its copy of the environment when it
    // is created.
    setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Xlib's default handler exits the process, which would end the whole test run. The windows
    // looked at belong to the program and can vanish at any moment, so that a request about one
    // fails.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }

  // Returns without waiting for an item or a window, so the caller has to poll for either.
  void Start(const std::string& hotKeyFile = "") {
    program = std::make_unique<RunningOrrendel>(std::vector<std::string>{"--switch", "hid:4", "--front-end", "gtk"},
                                                hotKeyFile);
  }
  // Needs the host that Prepare(true) makes; a test without a tray uses Start instead.
  void StartWithItem(const std::string& hotKeyFile = "") {
    Start(hotKeyFile);
    ASSERT_TRUE(Eventually([&] { return host->Item().has_value(); }))
        << "no item registered; the program wrote:\n" << program->Errors();
  }


  // The menu as the panel opens it, and the entry with the label.
  std::vector<TrayMenuItem> Open() { return menu = host->OpenMenu(); }
  // Searches the copy kept by the last Open() for the exact label and gives null if there is none.
  // The pointer leads into `menu`, so it must not be kept across another Open().
  const TrayMenuItem* Entry(const std::string& label) const {
    for (const TrayMenuItem& item : menu)
      if (item.label == label) return &item;
    return nullptr;
  }

  // Not reset in TearDown: as the first member it is destroyed last, after the display has been
  // closed and the program has ended.
  std::unique_ptr<XvfbServer> server;
  std::unique_ptr<SessionBus> bus;
  std::unique_ptr<TrayHost> host;
  TemporaryDirectory runtime;
  Display* display = nullptr;

  std::unique_ptr<RunningOrrendel> program;
  std::vector<TrayMenuItem> menu;
};

// The ports' pictures are named icons of the bundle's theme: nothing is written for them.
TEST_F(Tray, TheItemShowsTheSelectedPortAndTheTileWindowStandsDown) {
  StartWithItem();
  // An item may be registered before its icon is set, so the first icon is polled too.
  EXPECT_TRUE(Eventually([&] { return host->ItemString("IconName") == "org.orrendel.Orrendel-pc1"; }))
      << "port 1 at start: " << host->ItemString("IconName");
  EXPECT_TRUE(host->IconShows("pc1.png")) << "found where the item says: " << host->ItemString("IconThemePath");
  EXPECT_TRUE(Eventually([&] { return WindowTitled(display, "Orrendel") == 0; })) << "no tile window";
  EXPECT_TRUE(Eventually([&] { return host->ItemString("Title") == "Orrendel: Computer 1"; }))
      << host->ItemString("Title");

  Press(display, {XK_Control_L, XK_Alt_L, XK_2});
  EXPECT_TRUE(Eventually([&] { return host->ItemString("IconName") == "org.orrendel.Orrendel-pc2"; }));
  EXPECT_TRUE(host->IconShows("pc2.png"));
  EXPECT_TRUE(Eventually([&] { return host->ItemString("Title") == "Orrendel: Computer 2"; }))
      << "the title follows the port: " << host->ItemString("Title");
  // The tuple holds icon name, pictures, title and text; the title alone is filled.
  EXPECT_EQ(host->AllProperties()["ToolTip"], "('', [], 'Orrendel: Computer 2', '')") << "and the tooltip";
  // Compared as paths, so a doubled separator would make no difference.
  EXPECT_EQ(fs::path(host->ItemString("IconThemePath")),
            fs::path(ORRENDEL_BUNDLE_DIR) / "Contents" / "Resources" / "icons");
  EXPECT_FALSE(fs::exists(runtime.path / "orrendel")) << "no picture written";
}

// The names the computers' file gives the ports: in the item's title and tooltip and in the
// menu's port items, as the file changes while Orrendel runs.
TEST_F(Tray, TheComputersNamesAreInTheTitleTooltipAndMenu) {
  StartWithItem();
  ASSERT_TRUE(Eventually([&] { return host->ItemString("Title") == "Orrendel: Computer 1"; }));
  const fs::path file = fs::path(program->Folder()) / "computers.conf";
  // Written beside the real file and renamed over it: the rename swaps the files in one step, so
  // the running program cannot read a half-written one. The mode is set before the rename for the
  // same reason.
  TemporaryDirectory::Write(file.string() + ".new", "[Computer 1]\nName=Home\n[Computer 3]\nName=Work laptop\n");
  chmod((file.string() + ".new").c_str(), 0600);
  fs::rename(file.string() + ".new", file);
  EXPECT_TRUE(Eventually([&] { return host->ItemString("Title") == "Orrendel: Computer 1 \u2014 Home"; }))
      << host->ItemString("Title");
  EXPECT_EQ(host->AllProperties()["ToolTip"], "('', [], 'Orrendel: Computer 1 \u2014 Home', '')");
  // The comma reopens the menu at each try; otherwise the poll would search the same old copy
  // until it gave up.
  ASSERT_TRUE(Eventually([&] { return Open(), Entry("Computer 3 \u2014 Work laptop") != nullptr; }));
  // Computers 2 and 4 have no section in the file and keep their plain labels.
  ASSERT_TRUE(Entry("Computer 1 \u2014 Home") && Entry("Computer 2") && Entry("Computer 4"));
  EXPECT_TRUE(Entry("Computer 1 \u2014 Home")->checked);
  host->ClickMenuItem(Entry("Computer 3 \u2014 Work laptop")->id);
  EXPECT_TRUE(Eventually([&] { return host->ItemString("Title") == "Orrendel: Computer 3 \u2014 Work laptop"; }))
      << host->ItemString("Title");
}

// A closed terminal or the end of the login session: the exit steps run as for SIGTERM,
// Control+Alt+F5 (port 1's hot key) given back to the X server.
TEST_F(Tray, SIGHUPEndsItWithItsExitSteps) {
  std::string hotKeys;  // F5 for port 1, then 2, 3 and 4: key codes (little-endian) and names
  for (const auto& [code, name] : {std::pair{96, "F5"}, std::pair{19, "2"}, std::pair{20, "3"}, std::pair{21, "4"}}) {
    // A record is 40 bytes: the key code in the first four, then the name from byte 4, padded with
    // zeros. The codes are below 256, so setting byte 0 is enough: port 1 has 96 there and "F5" in
    // bytes 4 and 5.
    std::string record(40, '\0');
    record[0] = static_cast<char>(code);
    // Replaces as many bytes as it puts in, so the record stays 40 bytes long.
    record.replace(4, std::strlen(name), name);
    hotKeys += record;
  }
  StartWithItem(hotKeys);
  EXPECT_TRUE(Eventually([&] { return host->IconShows("pc1.png"); }));
  EXPECT_EQ(ServerActionOfControlAlt(display, XK_F5), XkbSA_NoAction) << "taken while the hot key is held";
  // SIGHUP's default action would kill the process, so status 0 shows that it is handled. The key
  // map is read after this, as the exit steps are what restores it.
  EXPECT_EQ(program->End(SIGHUP), 0) << program->Errors();
  EXPECT_EQ(ServerActionOfControlAlt(display, XK_F5), XkbSA_SwitchScreen) << "given back";
}

TEST_F(Tray, WhenThePanelGoesTheTileWindowComesBack) {
  StartWithItem();
  // The tile window has to be gone first, or the one found below could be left from start-up.
  ASSERT_TRUE(Eventually([&] { return WindowTitled(display, "Orrendel") == 0; }));
  host.reset();
  EXPECT_TRUE(Eventually([&] { return WindowTitled(display, "Orrendel") != 0; }));
  EXPECT_TRUE(program->Running());
}

TEST_F(Tray, TheMenuIsReadAfreshEachTimeItOpens) {
  StartWithItem();
  ASSERT_TRUE(Eventually([&] { return host->IconShows("pc1.png"); }));
  ASSERT_TRUE(Eventually([&] { return Open(), Entry("Computer 4") != nullptr; }));
  ASSERT_TRUE(Entry("Orrendel") && Entry("Computer 1") && Entry("Start Auto-Scan") && Entry("Preferences…") &&
              Entry("Quit Orrendel"));
  EXPECT_FALSE(Entry("Orrendel")->enabled);
  EXPECT_TRUE(Entry("Computer 1")->checked);
  EXPECT_FALSE(Entry("Computer 2")->checked);
  EXPECT_TRUE(Entry("Computer 2")->enabled);

  host->ClickMenuItem(Entry("Computer 3")->id);
  EXPECT_TRUE(Eventually([&] { return host->IconShows("pc3.png"); }));
  // Without this the checks would read the copy taken before the click.
  Open();
  ASSERT_NE(Entry("Computer 3"), nullptr);
  EXPECT_TRUE(Entry("Computer 3")->checked);
  EXPECT_FALSE(Entry("Computer 1")->checked);

  // Auto-scan leaves the icon as it is; the menu still says what the switch does now.
  host->ClickMenuItem(Entry("Start Auto-Scan")->id);
  EXPECT_TRUE(Eventually([&] { return Open(), Entry("Stop Auto-Scan") != nullptr; }));
}

TEST_F(Tray, AClickOnTheItemShowsTheApplication) {
  StartWithItem();
  ASSERT_TRUE(Eventually([&] { return host->IconShows("pc1.png"); }));
  EXPECT_TRUE(host->Activate());
  EXPECT_TRUE(Eventually([&] { return WindowTitled(display, "Orrendel Preferences") != 0; })) << "the settings opened";
}

TEST_F(Tray, ActivateIsAnsweredOnlyOnTheItemsOwnPath) {
  StartWithItem();
  ASSERT_TRUE(Eventually([&] { return host->IconShows("pc1.png"); }));
  const std::string item = host->Item()->second;
  // Near misses: the root, a sibling and a path below the item's own.
  for (const std::string& path : {std::string("/"), std::string("/org/ayatana/NotificationItem/other"), item + "/Menu"})
    EXPECT_FALSE(host->ActivateAt(path)) << path;
  EXPECT_EQ(WindowTitled(display, "Orrendel Preferences"), 0u) << "nothing opened";
  EXPECT_TRUE(host->ActivateAt(item));
  EXPECT_TRUE(Eventually([&] { return WindowTitled(display, "Orrendel Preferences") != 0; }));
}

TEST_F(Tray, AMiddleClickOnTheItemShowsTheApplication) {
  StartWithItem();
  ASSERT_TRUE(Eventually([&] { return host->IconShows("pc1.png"); }));
  host->SecondaryActivate();
  EXPECT_TRUE(Eventually([&] { return WindowTitled(display, "Orrendel Preferences") != 0; })) << "the settings opened";
}

// The host stays null here, so the helpers that use it, StartWithItem and Open, are out of bounds.
class NoTray : public Tray {
 protected:
  void SetUp() override { Prepare(false); }
};

TEST_F(NoTray, WithoutAPanelToShowItemsTheTileIsAWindow) {
  Start();
  EXPECT_TRUE(Eventually([&] { return WindowTitled(display, "Orrendel") != 0; }))
      << "the program wrote:\n" << program->Errors();
  EXPECT_TRUE(program->Running());
}

}  // namespace
