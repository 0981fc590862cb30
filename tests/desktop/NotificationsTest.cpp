#include <gtest/gtest.h>  // before X11, whose macros it would not survive

#include <X11/keysym.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <gio/gio.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Desktop.h"
#include "TemporaryDirectory.h"
#include "TrayHost.h"
#include "XvfbServer.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// python3-dbusmock's notification server on the session bus, logging each call it gets.
class NotificationServer {
 public:
  // The child is left unreaped on purpose: without that flag GLib would detach it, and the waitpid
  // in the destructor could not wait for it.
  explicit NotificationServer(const std::string& log) {
    gchar* argv[] = {const_cast<gchar*>(kPython), const_cast<gchar*>("-m"), const_cast<gchar*>("dbusmock"),
                     const_cast<gchar*>("--session"), const_cast<gchar*>("-t"),
                     const_cast<gchar*>("notification_daemon"), const_cast<gchar*>("-l"),
                     const_cast<gchar*>(log.c_str()), nullptr};
    g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr);
  }
  ~NotificationServer() {
    // A failed launch leaves pid at 0, and kill with 0 would signal the test's own process group.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  NotificationServer(const NotificationServer&) = delete;
  NotificationServer& operator=(const NotificationServer&) = delete;

  static bool Installed() { return g_spawn_command_line_sync("/usr/bin/python3 -c 'import dbusmock'", nullptr, nullptr, nullptr, nullptr); }
  bool Started() const { return pid > 0; }

 private:
  GPid pid = 0;
};

// The program with the desktop front end on an X server and a session bus of the test's own,
// where the test's notification server hears what it tells.
class Notifications : public testing::Test {
 protected:
  void SetUp() override {
    START_XVFB_IN_FIXTURE(server);
    if (!SessionBus::Installed()) GTEST_SKIP() << "skipped: dbus-daemon is not installed";
    if (!NotificationServer::Installed()) GTEST_SKIP() << "skipped: python3-dbusmock is not installed";
    bus = std::make_unique<SessionBus>();
    ASSERT_FALSE(bus->Address().empty()) << bus->Problem();
    log = (runtime.path / "notifications.log").string();
    notifications = std::make_unique<NotificationServer>(log);
    ASSERT_TRUE(notifications->Started());
    // A started process does not own its name yet; a program launched before that could send its
    // first notification to nobody.
    ASSERT_TRUE(Eventually([&] { return Served(); }))
        << "the notification server's name on the bus";
    // In place before Start, so that the program inherits it.
    setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  // Taken down against the order of SetUp: the program first, then the mock server, then the bus
  // that both use.
  void TearDown() override {
    program.reset();
    notifications.reset();
    bus.reset();
    unsetenv("XDG_RUNTIME_DIR");
    if (display) XCloseDisplay(display);
  }

  // Whether org.freedesktop.Notifications has an owner on the test's bus.
  bool Served() {
    gchar* out = nullptr;
    const std::string command = "dbus-send --session --print-reply --dest=org.freedesktop.DBus / "
                                "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications";
    const bool ran = g_spawn_command_line_sync(command.c_str(), &out, nullptr, nullptr, nullptr);
    // NameHasOwner replies with a boolean, which dbus-send prints as text. A failed run counts as
    // not served, so the caller asks again.
    const bool served = ran && out && std::string(out).find("boolean true") != std::string::npos;
    g_free(out);
    return served;
  }

  std::string Log() const {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // How many notifications have said the summary.
  int Told(const std::string& summary) const {
    // The quotes belong to the search, so a longer text that merely contains the summary is not
    // counted.
    const std::string text = Log(), quoted = "\"" + summary + "\"";
    int count = 0;
    for (size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + 1)) ++count;
    return count;
  }
  int AllTold() const {
    const std::string text = Log();
    int count = 0;
    // The spaces on both sides keep longer words that contain Notify out of the count.
    for (size_t at = text.find(" Notify "); at != std::string::npos; at = text.find(" Notify ", at + 1)) ++count;
    return count;
  }

  // A property of the running program's interface as gdbus prints it ("uint32 1"), empty when
  // it does not answer.
  std::string Property(const std::string& name) const {
    gchar* out = nullptr;
    const std::string command = "gdbus call --session --dest org.orrendel.Orrendel --object-path /org/orrendel/Orrendel "
                                "--method org.freedesktop.DBus.Properties.Get org.orrendel.Orrendel1 " + name;
    const bool ran = g_spawn_command_line_sync(command.c_str(), &out, nullptr, nullptr, nullptr);
    std::string value = ran && out ? out : "";
    g_free(out);
    const size_t from = value.find('<'), to = value.rfind('>');
    return from != std::string::npos && to != std::string::npos && to > from ? value.substr(from + 1, to - from - 1)
                                                                           : "";
  }
  // The test's own notification, told after everything the program did so far and waited for
  // in the server's log: what the program tells comes before it.
  void Mark(const std::string& summary) {
    const std::string command = "gdbus call --session --dest org.freedesktop.Notifications --object-path "
                                "/org/freedesktop/Notifications --method org.freedesktop.Notifications.Notify \"'test'\" 0 "
                                "\"''\" \"'" + summary + "'\" \"''\" '@as []' '@a{sv} {}' '@i -1'";
    ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(Eventually([&] { return Told(summary) == 1; })) << Log();
  }

  void Start(const std::string& frontEnd) {
    program = std::make_unique<RunningOrrendel>(std::vector<std::string>{"--switch", "hid:4", "--front-end", frontEnd});
  }

  std::unique_ptr<XvfbServer> server;
  std::unique_ptr<SessionBus> bus;
  std::unique_ptr<NotificationServer> notifications;
  TemporaryDirectory runtime;
  std::string log;
  Display* display = nullptr;
  std::unique_ptr<RunningOrrendel> program;
};

TEST_F(Notifications, ASwitchPluggedInAtStartIsNotNewsNorIsAChangeOfPort) {
  Start("gtk");
  // The program's first poll has shown port 1 on the tile, where a connected switch was told.
  ASSERT_TRUE(Eventually([&] { return Property("SettledPort") == "uint32 1"; })) << program->Errors();
  Press(display, {XK_Control_L, XK_Alt_L, XK_3});
  ASSERT_TRUE(Eventually([&] { return Property("SettledPort") == "uint32 3"; })) << program->Errors();
  Mark("The mark of the test");
  EXPECT_EQ(AllTold(), 1) << Log();
}

TEST_F(Notifications, AHotKeyAnotherProgramHoldsIsNamedOnce) {
  const KeyCode two = XKeysymToKeycode(display, XK_2);
  XGrabKey(display, two, ControlMask | Mod1Mask, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  Start("gtk");
  ASSERT_TRUE(Eventually([&] { return Told("Another program holds the hot key Ctrl+Alt+2") == 1; }))
      << Log() << "\nthe program wrote:\n" << program->Errors();
  EXPECT_TRUE(Eventually([&] { return Property("SettledPort") == "uint32 1"; })) << program->Errors();
  g_usleep(3 * G_USEC_PER_SEC);
  EXPECT_EQ(Told("Another program holds the hot key Ctrl+Alt+2"), 1) << Log();
}

// GNOME's own shortcuts, offered where the desktop gives no global hot keys: a GNOME session
// of the Wayland kind (its windows on the test's X server) with no portal on the bus, and
// Debian's schemas on GSettings' key-file backend.
class GnomeOffer : public Notifications {
 protected:
  void SetUp() override {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.settings-daemon.plugins.media-keys", TRUE) : nullptr;
    if (!schema) GTEST_SKIP() << "skipped: GNOME's schemas are not installed (package gnome-settings-daemon-common)";
    g_settings_schema_unref(schema);
    Notifications::SetUp();
    for (const auto& [name, value] : {std::pair<const char*, std::string>{"XDG_SESSION_TYPE", "wayland"},
                                      {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"},
                                      {"GSETTINGS_BACKEND", "keyfile"},
                                      {"XDG_STATE_HOME", (runtime.path / "state").string()}})
      setenv(name, value.c_str(), 1);
  }
  void TearDown() override {
    Notifications::TearDown();
    for (const char* name : {"XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "GSETTINGS_BACKEND", "XDG_STATE_HOME"})
      unsetenv(name);
  }

  static constexpr const char* kUnavailable = "Global hot keys are not available in this session";

  int Offers() const {
    const std::string text = Log();
    int count = 0;
    for (size_t at = text.find("\"add-shortcuts\""); at != std::string::npos; at = text.find("\"add-shortcuts\"", at + 1))
      ++count;
    return count;
  }
  // The server's id of the notification with the offer: its Notify calls count from 1.
  int OfferId() const {
    std::istringstream lines(Log());
    int id = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" Notify ") == std::string::npos) continue;
      ++id;
      if (line.find("\"add-shortcuts\"") != std::string::npos) return id;
    }
    return 0;
  }
  // The person's choice of the offer's action.
  void ChooseTheAction(int id) {
    const std::string command =
        "gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications "
        "--method org.freedesktop.DBus.Mock.EmitSignal org.freedesktop.Notifications ActionInvoked us "
        "\"[<uint32 " + std::to_string(id) + ">, <'add-shortcuts'>]\"";
    gint status = -1;
    ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr));
    ASSERT_EQ(status, 0) << command;
  }
  // GNOME's list of custom shortcuts, in the program's configuration folder.
  std::string CustomShortcuts() const {
    const std::string command = "env XDG_CONFIG_HOME=" + program->Folder() +
                                "/config gsettings get org.gnome.settings-daemon.plugins.media-keys custom-keybindings";
    gchar* out = nullptr;
    g_spawn_command_line_sync(command.c_str(), &out, nullptr, nullptr, nullptr);
    std::string list = out ? out : "";
    g_free(out);
    return list;
  }
};

TEST_F(GnomeOffer, TheActionOfTheOfferAddsAShortcutPerPort) {
  Start("gtk");
  ASSERT_TRUE(Eventually([&] { return Offers() == 1; })) << Log() << "\nthe program wrote:\n" << program->Errors();
  EXPECT_EQ(Told(kUnavailable), 1) << Log();
  EXPECT_NE(Log().find("[\"add-shortcuts\", \"Add shortcuts\"]"), std::string::npos) << Log();
  EXPECT_EQ(CustomShortcuts(), "@as []\n");
  ASSERT_NO_FATAL_FAILURE(ChooseTheAction(OfferId()));
  const std::string paths = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/orrendel-computer-";
  EXPECT_TRUE(Eventually([&] {
    return CustomShortcuts() == "['" + paths + "1/', '" + paths + "2/', '" + paths + "3/', '" + paths + "4/']\n";
  })) << CustomShortcuts() << program->Errors();
  EXPECT_TRUE(Eventually([&] { return Told("GNOME shortcuts added") == 1; })) << Log();
}

TEST_F(GnomeOffer, TheOfferIsMadeOnce) {
  Start("gtk");
  ASSERT_TRUE(Eventually([&] { return Offers() == 1; })) << Log() << "\nthe program wrote:\n" << program->Errors();
  program.reset();
  // The second start on this desktop says it in its log only: the person was told once.
  Start("gtk");
  ASSERT_TRUE(Eventually([&] {
    return program->Errors().find("global hot keys are not available") != std::string::npos;
  })) << program->Errors();
  // Another desktop is told, and gets no offer.
  std::filesystem::remove(runtime.path / "state/orrendel/gnome-shortcuts-offered");
  setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
  program.reset();
  Start("gtk");
  ASSERT_TRUE(Eventually([&] { return Told(kUnavailable) == 2; })) << Log();
  EXPECT_EQ(Offers(), 1) << Log();
}

TEST_F(Notifications, NoneWithoutTheDesktopFrontEnd) {
  Start("none");
  g_usleep(7 * G_USEC_PER_SEC);  // past the program's first poll, when a desktop would be told
  // A program that had ended would send nothing either, so the count of 0 needs it alive.
  EXPECT_TRUE(program->Running()) << program->Errors();
  EXPECT_EQ(AllTold(), 0) << Log();
}

}  // namespace
