#include <gtest/gtest.h>  // before X11, whose macros it would not survive

#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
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
  void TearDown() override {
    program.reset();
    host.reset();
    bus.reset();
    unsetenv("XDG_RUNTIME_DIR");
    if (display) XCloseDisplay(display);
  }

  void Prepare(bool withHost) {
    START_XVFB_IN_FIXTURE(server);
    if (!SessionBus::Installed()) GTEST_SKIP() << "skipped: dbus-daemon is not installed";
    bus = std::make_unique<SessionBus>();
    ASSERT_FALSE(bus->Address().empty()) << bus->Problem();
    if (withHost) {
      host = std::make_unique<TrayHost>(bus->Address());
      ASSERT_TRUE(host->Serving()) << "the watcher's name on the bus";
    }
    setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }

  void Start(const std::string& hotKeyFile = "") {
    program = std::make_unique<RunningOrrendel>(std::vector<std::string>{"--switch", "hid:4", "--front-end", "gtk"},
                                                hotKeyFile);
  }
  void StartWithItem(const std::string& hotKeyFile = "") {
    Start(hotKeyFile);
    ASSERT_TRUE(Eventually([&] { return host->Item().has_value(); }))
        << "no item registered; the program wrote:\n" << program->Errors();
  }


  // The menu as the panel opens it, and the entry with the label.
  std::vector<TrayMenuItem> Open() { return menu = host->OpenMenu(); }
  const TrayMenuItem* Entry(const std::string& label) const {
    for (const TrayMenuItem& item : menu)
      if (item.label == label) return &item;
    return nullptr;
  }

  std::unique_ptr<XvfbServer> server;
  std::unique_ptr<SessionBus> bus;
  std::unique_ptr<TrayHost> host;
  TemporaryDirectory runtime;
  Display* display = nullptr;
  // The tray's pictures in the folder the item names.
  static int Pictures(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) count += entry.path().extension() == ".png";
    return count;
  }

  std::unique_ptr<RunningOrrendel> program;
  std::vector<TrayMenuItem> menu;
};

TEST_F(Tray, TheItemShowsTheSelectedPortAndTheTileWindowStandsDown) {
  StartWithItem();
  EXPECT_TRUE(Eventually([&] { return host->IconShows("pc1.png"); })) << "port 1 at start";
  EXPECT_TRUE(Eventually([&] { return WindowTitled(display, "Orrendel") == 0; })) << "no tile window";
  EXPECT_TRUE(Eventually([&] { return host->ItemString("Title") == "Orrendel: Computer 1"; }))
      << host->ItemString("Title");

  Press(display, {XK_Control_L, XK_Alt_L, XK_2});
  EXPECT_TRUE(Eventually([&] { return host->IconShows("pc2.png"); }));
  EXPECT_TRUE(Eventually([&] { return host->ItemString("Title") == "Orrendel: Computer 2"; }))
      << "the title follows the port: " << host->ItemString("Title");
  // One picture in the folder: each new one replaces the last.
  const fs::path folder = host->ItemString("IconThemePath");
  EXPECT_EQ(Pictures(folder), 1);
  program.reset();
  EXPECT_TRUE(fs::is_empty(folder)) << "none left behind once it ended";
}

// A closed terminal or the end of the login session: the exit steps run as for SIGTERM, the
// tray's picture removed and Control+Alt+F5 (port 1's hot key) given back to the X server.
TEST_F(Tray, SIGHUPEndsItWithItsExitSteps) {
  std::string hotKeys;  // F5 for port 1, then 2, 3 and 4: key codes (little-endian) and names
  for (const auto& [code, name] : {std::pair{96, "F5"}, std::pair{19, "2"}, std::pair{20, "3"}, std::pair{21, "4"}}) {
    std::string record(40, '\0');
    record[0] = static_cast<char>(code);
    record.replace(4, std::strlen(name), name);
    hotKeys += record;
  }
  StartWithItem(hotKeys);
  EXPECT_TRUE(Eventually([&] { return host->IconShows("pc1.png"); }));
  const fs::path folder = host->ItemString("IconThemePath");
  EXPECT_EQ(Pictures(folder), 1);
  EXPECT_EQ(ServerActionOfControlAlt(display, XK_F5), XkbSA_NoAction) << "taken while the hot key is held";
  EXPECT_EQ(program->End(SIGHUP), 0) << program->Errors();
  EXPECT_TRUE(fs::is_empty(folder)) << "the picture removed";
  EXPECT_EQ(ServerActionOfControlAlt(display, XK_F5), XkbSA_SwitchScreen) << "given back";
}

TEST_F(Tray, TwoRunningAtOnceKeepTheirPicturesApart) {
  StartWithItem();
  ASSERT_TRUE(Eventually([&] { return host->IconShows("pc1.png"); }));
  const fs::path folder = host->ItemString("IconThemePath");
  // One Orrendel runs per session bus; another desktop session of the same user (its own bus,
  // the same runtime folder) has one of its own.
  SessionBus otherBus;
  ASSERT_FALSE(otherBus.Address().empty()) << otherBus.Problem();
  TrayHost otherHost(otherBus.Address());
  ASSERT_TRUE(otherHost.Serving());
  RunningOrrendel second({"--switch", "hid:2", "--front-end", "gtk"});
  ASSERT_TRUE(Eventually([&] { return otherHost.ItemCount() == 1; })) << second.Errors();
  EXPECT_TRUE(Eventually([&] { return Pictures(folder) == 2; }));
  program.reset();
  EXPECT_EQ(Pictures(folder), 1) << "the second one's picture stays";
  EXPECT_TRUE(second.Running());
}

TEST_F(Tray, WhenThePanelGoesTheTileWindowComesBack) {
  StartWithItem();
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
  for (const std::string& path : {std::string("/"), std::string("/org/ayatana/NotificationItem/other"), item + "/Menu"})
    EXPECT_FALSE(host->ActivateAt(path)) << path;
  EXPECT_EQ(WindowTitled(display, "Orrendel Preferences"), 0u) << "nothing opened";
  EXPECT_TRUE(host->ActivateAt(item));
  EXPECT_TRUE(Eventually([&] { return WindowTitled(display, "Orrendel Preferences") != 0; }));
}

TEST_F(Tray, ThePicturesFolderIsMadeForTheUserAlone) {
  StartWithItem();
  ASSERT_TRUE(Eventually([&] { return host->IconShows("pc1.png"); }));
  const fs::path folder = host->ItemString("IconThemePath");
  EXPECT_EQ(folder, runtime.path / "orrendel");
  EXPECT_EQ(fs::symlink_status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

// A folder at the shared name that another could have planted: not used; the pictures go to a
// folder of the process's own, which goes when it ends.
struct PlantedFolder {
  const char* name;
  std::function<void(const fs::path& shared, const fs::path& elsewhere)> plant;
  bool needsRoot = false;  // only root can give a folder to another user
};

void PrintTo(const PlantedFolder& planted, std::ostream* out) { *out << planted.name; }

class TrayWithAPlantedFolder : public Tray, public testing::WithParamInterface<PlantedFolder> {};

TEST_P(TrayWithAPlantedFolder, IsNotUsedForThePictures) {
  if (GetParam().needsRoot && geteuid() != 0) GTEST_SKIP() << "skipped: only root can make another user's folder";
  const fs::path shared = runtime.path / "orrendel", elsewhere = runtime.path / "elsewhere";
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all);
  GetParam().plant(shared, elsewhere);
  StartWithItem();
  ASSERT_TRUE(Eventually([&] { return host->IconShows("pc1.png"); }));
  const fs::path folder = host->ItemString("IconThemePath");
  EXPECT_NE(folder, shared);
  EXPECT_EQ(fs::symlink_status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(Pictures(folder), 1);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  if (!fs::is_symlink(shared)) {
    EXPECT_TRUE(fs::is_empty(shared)) << "nothing written into the planted folder";
  }
  program.reset();
  EXPECT_FALSE(fs::exists(folder)) << "the folder of its own goes at the end";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, TrayWithAPlantedFolder,
    testing::Values(PlantedFolder{"WritableByAll",
                                  [](const fs::path& shared, const fs::path&) {
                                    fs::create_directory(shared);
                                    fs::permissions(shared, fs::perms::all);
                                  }},
                    PlantedFolder{"WritableByTheGroup",
                                  [](const fs::path& shared, const fs::path&) {
                                    fs::create_directory(shared);
                                    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_all);
                                  }},
                    PlantedFolder{"ALinkToAFolder",
                                  [](const fs::path& shared, const fs::path& elsewhere) {
                                    fs::create_directory_symlink(elsewhere, shared);
                                  }},
                    PlantedFolder{"AnotherUsers",
                                  [](const fs::path& shared, const fs::path&) {
                                    fs::create_directory(shared);
                                    fs::permissions(shared, fs::perms::owner_all);
                                    if (chown(shared.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
                                  },
                                  true}),
    [](const testing::TestParamInfo<PlantedFolder>& info) { return std::string(info.param.name); });

TEST_F(Tray, AMiddleClickOnTheItemShowsTheApplication) {
  StartWithItem();
  ASSERT_TRUE(Eventually([&] { return host->IconShows("pc1.png"); }));
  host->SecondaryActivate();
  EXPECT_TRUE(Eventually([&] { return WindowTitled(display, "Orrendel Preferences") != 0; })) << "the settings opened";
}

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
