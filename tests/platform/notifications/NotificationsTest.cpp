#include "frontends/notifications/Notifications.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BundleMenus.h"
#include "Locale.h"
#include "TemporaryDirectory.h"
#include "carbon/Dock.h"
#include "carbon/HotKeys.h"
#include "carbon/Menus.h"
#include "carbon/Nibs.h"
#include "corefoundation/CFBundle.h"
#include "corefoundation/CFString.h"
#include "iokit/devices/DeviceTree.h"
#include "iokit/linux/Errors.h"
#include "TestDisplays.h"
#include "carbon/EventLoop.h"
#include "displays/MonitorSwitching.h"

namespace {

using platform::notifications::Notifications;

// The bundle's Dock tile menu (its four port items shown), the port hot keys the program
// registers for a four-port switch, a private session bus with python3-dbusmock's notification
// server on it, logging what it is told.
class NotificationsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!g_spawn_command_line_sync("/usr/bin/python3 -c 'import dbusmock'", nullptr, nullptr, nullptr, nullptr))
      GTEST_SKIP() << "skipped: python3-dbusmock is not installed";
    platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
    dockMenu = CreateBundleDockMenu();
    ASSERT_NE(dockMenu, nullptr);
    SetApplicationDockTileMenu(dockMenu);
    RegisterPortHotKeys(4);
    bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    log = (folder.path / "notifications.log").string();
    gchar* argv[] = {const_cast<gchar*>("/usr/bin/python3"), const_cast<gchar*>("-m"), const_cast<gchar*>("dbusmock"),
                     const_cast<gchar*>("--session"), const_cast<gchar*>("-t"),
                     const_cast<gchar*>("notification_daemon"), const_cast<gchar*>("-l"),
                     const_cast<gchar*>(log.c_str()), nullptr};
    ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &server, nullptr));
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(connection, nullptr);
    bool served = false;
    for (int i = 0; i < 100 && !served; ++i) {
      GVariant* reply = g_dbus_connection_call_sync(
          connection, "org.freedesktop.DBus", "/", "org.freedesktop.DBus", "NameHasOwner",
          g_variant_new("(s)", "org.freedesktop.Notifications"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1,
          nullptr, nullptr);
      gboolean owned = FALSE;
      if (reply) g_variant_get(reply, "(b)", &owned), g_variant_unref(reply);
      served = owned;
      if (!served) g_usleep(50000);
    }
    g_object_unref(connection);
    ASSERT_TRUE(served) << "the notification server's name on the bus";
    notifications = std::make_unique<Notifications>();
  }

  void TearDown() override {
    notifications.reset();
    if (server > 0) kill(server, SIGTERM), waitpid(server, nullptr, 0);
    if (bus) g_test_dbus_down(bus), g_object_unref(bus);
    SetApplicationDockTileMenu(nullptr);
    if (dockMenu) ReleaseMenu(dockMenu);
    RegisterPortHotKeys(0);
  }

  // As the program does on opening a switch of `ports` ports: one hot key 'PCHn' per port.
  void RegisterPortHotKeys(unsigned ports) {
    for (EventHotKeyRef& hotKey : portHotKeys) UnregisterEventHotKey(hotKey);
    portHotKeys.assign(ports, nullptr);
    for (unsigned i = 0; i < ports; ++i)
      ASSERT_EQ(RegisterEventHotKey(18 + i, controlKey | optionKey, {'PCH1' + i, i + 1}, GetApplicationEventTarget(),
                                    0, &portHotKeys[i]),
                noErr);
  }

  // The summaries told so far, one a line, once the server has logged `count` of them
  // (or after a while); GLib's context dispatched meanwhile, as the event loop would.
  std::string Told(int count) {
    std::string summaries;
    // Waits about 2 s at most and then returns what there is, so a missing notification shows up
    // as a difference in the text. Asking for one more than expected uses the whole wait, which
    // gives an unwanted repeat time to arrive.
    for (int i = 0; i < 100; ++i) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      summaries = Summaries();
      if (std::count(summaries.begin(), summaries.end(), '\n') >= count) break;
      g_usleep(20000);
    }
    return summaries;
  }
  // Each logged Notify's summary: the third quoted field.
  std::string Summaries() const {
    std::ifstream in(log);
    std::string line, summaries;
    while (std::getline(in, line)) {
      if (line.find(" Notify ") == std::string::npos) continue;
      size_t at = 0;
      // Each step lands just behind the next quote. Five quotes are the two pairs of the first two
      // fields and the opening one of the third: in "a" 0 "b" "c" the position ends on c.
      for (int quote = 0; quote < 5; ++quote) at = line.find('"', at) + 1;
      summaries += line.substr(at, line.find('"', at) - at) + "\n";
    }
    return summaries;
  }

  TemporaryDirectory folder;
  MenuRef dockMenu = nullptr;
  std::vector<EventHotKeyRef> portHotKeys;
  GTestDBus* bus = nullptr;
  GPid server = 0;
  std::string log;
  std::unique_ptr<Notifications> notifications;
};

TEST_F(NotificationsTest, ASwitchIsToldOnceAsConnectedAndOnceAsDisconnected) {
  platform::devices::Entry device{"IOHIDDevice", {}, {}, {}};
  notifications->FollowSwitch();  // no device: the menu is not read
  platform::devices::Attach(device);
  notifications->FollowSwitch();
  notifications->FollowSwitch();  // the tile changed with the port: nothing new
  // The number of ports comes from the Dock menu's four port items, not from the device entry,
  // which is empty.
  EXPECT_EQ(Told(1), "KVM switch connected: 4 ports\n");
  platform::devices::Terminate(device);  // the registry tells it
  notifications->FollowSwitch();  // the tile went back to the application's: the menu of a switch gone is not read
  EXPECT_EQ(Told(2), "KVM switch connected: 4 ports\nKVM switch disconnected\n");
  // The same entry attached again counts as a new connection and is told again.
  platform::devices::Attach(device);
  notifications->FollowSwitch();
  EXPECT_EQ(Told(3), "KVM switch connected: 4 ports\nKVM switch disconnected\nKVM switch connected: 4 ports\n");
  // The registry outlives the fixture, so the device must not stay attached for the next test.
  platform::devices::Terminate(device);
}

// The Dock menu lists only the ports whose computer is on; the switch keeps its own count.
TEST_F(NotificationsTest, ASwitchIsToldWithItsOwnPortCountWhicheverComputersAreOn) {
  for (MenuItemIndex item = CountMenuItems(dockMenu); item >= 1; --item) {
    MenuCommand command = 0;
    GetMenuItemCommandID(dockMenu, item, &command);
    if (command == 'SPC3' || command == 'SPC4') DeleteMenuItems(dockMenu, item, 1);
  }
  platform::devices::Entry device{"IOHIDDevice", {}, {}, {}};
  platform::devices::Attach(device);
  notifications->FollowSwitch();
  EXPECT_EQ(Told(1), "KVM switch connected: 4 ports\n");
  platform::devices::Terminate(device);
}

TEST_F(NotificationsTest, ASwitchPluggedInAtStartIsNotToldButItsLeavingIsAndALaterOneIs) {
  notifications.reset();
  platform::devices::Entry device{"IOHIDDevice", {}, {}, {}};
  platform::devices::Attach(device);  // plugged in before Orrendel started
  notifications = std::make_unique<Notifications>();
  notifications->FollowSwitch();  // the first poll's picture on the tile
  notifications->HotKeysUnavailable("told after the tile's change");
  EXPECT_EQ(Told(1), "Global hot keys are not available in this session\n");
  platform::devices::Terminate(device);
  platform::devices::Attach(device);
  notifications->FollowSwitch();
  notifications->FollowSwitch();
  EXPECT_EQ(Told(3),
            "Global hot keys are not available in this session\n"
            "KVM switch disconnected\n"
            "KVM switch connected: 4 ports\n");
  platform::devices::Terminate(device);
}

TEST_F(NotificationsTest, ASwitchPluggedInAfterTheOneOfTheStartLeftUnreadIsTold) {
  notifications.reset();
  platform::devices::Entry device{"IOHIDDevice", {}, {}, {}};
  platform::devices::Attach(device);
  notifications = std::make_unique<Notifications>();
  platform::devices::Terminate(device);  // before the tile ever showed its port
  platform::devices::Attach(device);
  notifications->FollowSwitch();
  EXPECT_EQ(Told(1), "KVM switch connected: 4 ports\n");
  platform::devices::Terminate(device);
}

TEST_F(NotificationsTest, AreToldInThePersonsLanguage) {
  // The Notifications object was made in SetUp, before this change, so the language has to be
  // chosen when a text is told.
  ScopedLocale spanish("es_ES.UTF-8");
  platform::devices::Entry device{"IOHIDDevice", {}, {}, {}};
  platform::devices::Attach(device);
  notifications->FollowSwitch();
  // No FollowSwitch comes after this: the registry's own notice is enough for the disconnection to
  // be told.
  platform::devices::Terminate(device);
  EXPECT_EQ(Told(2), "Conmutador KVM conectado: 4 puertos\nConmutador KVM desconectado\n");
}

TEST_F(NotificationsTest, AHotKeyHeldElsewhereIsToldOnceUntilItIsTheProgramsAgain) {
  notifications->HotKeyHeldElsewhere(19, controlKey | optionKey, true);
  notifications->HotKeyHeldElsewhere(19, controlKey | optionKey, true);  // the grab tried again
  notifications->HotKeyHeldElsewhere(20, controlKey | optionKey, true);
  // Tells nothing itself but ends the first hold, so that the next one of key 19 is news again. Of
  // the five calls three are told: the first, the one for key 20 and the last.
  notifications->HotKeyHeldElsewhere(19, controlKey | optionKey, false);
  notifications->HotKeyHeldElsewhere(19, controlKey | optionKey, true);
  EXPECT_EQ(Told(3),
            "Another program holds the hot key Ctrl+Alt+2\n"
            "Another program holds the hot key Ctrl+Alt+3\n"
            "Another program holds the hot key Ctrl+Alt+2\n");
}

TEST_F(NotificationsTest, ANodeRefusedForLackOfPermissionIsToldOnceFromAnyThread) {
  // The refusals come from a thread other than the one that runs GLib's context in Told. The join
  // makes sure that both have happened before the log is read.
  std::thread provider([] {
    platform::linux_devices::StatusOfErrno(EACCES, "/dev/hidraw-notifications-test");
    platform::linux_devices::StatusOfErrno(EACCES, "/dev/hidraw-notifications-test");
  });
  provider.join();
  EXPECT_EQ(Told(1), "No permission to open the KVM switch\n");
  EXPECT_EQ(Told(2), "No permission to open the KVM switch\n") << "once for the node";
}

TEST_F(NotificationsTest, AMonitorThatDoesNotAnswerIsToldAsTheMonitorsLineSaysIt) {
  auto backend = std::make_unique<TestDisplays>();
  backend->Add(5, "DEL", "DELL U2720Q", Behaviour::kSilent);
  platform::displays::MonitorSwitching switching(
      [](unsigned) { return std::vector<platform::displays::MonitorInput>{{{}, {0x60, 0x11, true}}}; },
      [&backend](std::string&) { return std::unique_ptr<platform::displays::DisplayBackend>(std::move(backend)); });
  for (int press = 0; press < 2; ++press) {
    bool switched = false;
    switching.SwitchTo(2, [&switched] { switched = true; });
    while (!switched) RunCurrentEventLoop(0.01);  // the set failed: the switch goes ahead
  }
  RunCurrentEventLoop(0);  // the line's notice, handed to the loop before the round's end
  EXPECT_EQ(Told(2), "A monitor cannot be switched\n") << "once, however often it is switched";
}

TEST_F(NotificationsTest, HotKeysUnavailableInTheSessionAreToldOnce) {
  notifications->HotKeysUnavailable("no desktop portal answers");
  notifications->HotKeysUnavailable("no desktop portal answers");
  // Asks for two so that the whole wait passes before the single line is accepted.
  EXPECT_EQ(Told(2), "Global hot keys are not available in this session\n");
}

}  // namespace

namespace {

// A desktop whose shortcuts service bound every hot key.
class BindingGrabs : public platform::carbon::HotKeyGrabs {
 public:
  OSStatus Grab(const platform::carbon::RegisteredHotKey&) override { return noErr; }
  void Release(const platform::carbon::RegisteredHotKey&) override {}
  platform::carbon::HotKeyState StateOf(const platform::carbon::RegisteredHotKey&) const override {
    return platform::carbon::HotKeyState::kBound;
  }
};

}  // namespace

// Not at every start: once per desktop and reason, kept in the state folder, until the desktop
// binds the hot keys.
TEST_F(NotificationsTest, HotKeysUnavailableAreToldOncePerDesktopAcrossStarts) {
  const std::string stateFolder = (folder.path / "state").string();
  setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  notifications = std::make_unique<Notifications>(stateFolder);
  notifications->HotKeysUnavailable("no desktop portal answers");
  notifications = std::make_unique<Notifications>(stateFolder);  // the next start
  notifications->HotKeysUnavailable("no desktop portal answers");
  setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  notifications->HotKeysUnavailable("no desktop portal answers");
  setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  notifications = std::make_unique<Notifications>(stateFolder);
  notifications->HotKeysUnavailable("no desktop portal answers");
  notifications->HotKeysUnavailable("the desktop portal has no GlobalShortcuts");
  notifications->Tell("barrier", "first part");
  EXPECT_EQ(Told(4),
            "Global hot keys are not available in this session\nGlobal hot keys are not available in this session\n"
            "Global hot keys are not available in this session\nfirst part\n")
      << "GNOME once, KDE once, GNOME again for another reason";

  // Once the desktop binds the hot keys, its giving none is news again.
  RegisterPortHotKeys(0);  // the switch's keys are let go, to be bound below
  BindingGrabs grabs;
  platform::carbon::UseHotKeyGrabs(&grabs);
  EventHotKeyRef bound = nullptr;
  ASSERT_EQ(RegisterEventHotKey(18, controlKey | optionKey, {'PCH1', 1}, GetApplicationEventTarget(), 0, &bound),
            noErr);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  UnregisterEventHotKey(bound);
  platform::carbon::UseHotKeyGrabs(nullptr);
  notifications = std::make_unique<Notifications>(stateFolder);
  notifications->HotKeysUnavailable("the desktop portal has no GlobalShortcuts");
  notifications->Tell("barrier", "second part");
  const std::string told = Told(6);
  EXPECT_EQ(told.substr(told.find("first part\n") + 11),
            "Global hot keys are not available in this session\nsecond part\n");
  unsetenv("XDG_CURRENT_DESKTOP");
  unsetenv("XDG_SESSION_TYPE");
}
