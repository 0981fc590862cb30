// GNOME's own keyboard shortcuts for the hot keys, with Debian's real schemas on GSettings'
// key-file backend in a configuration folder of the test's own: the built program installs,
// follows and removes them, and prints the lines for the compositors that bind keys themselves.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Eventually.h"
#include "ProgramSession.h"
#include "SessionBus.h"
#include "TemporaryDirectory.h"

namespace {

// Runs the program's shortcuts commands as processes of their own and reads the outcome back with
// the gsettings tool. SetUp first points GSettings, the configuration and the state at a temporary
// folder, starts a bus, and stores two shortcuts as the person's own. The tests then compare the
// list, the name, command and binding of each shortcut, and the printed lines. One test also keeps
// a console program running, to see it follow changes made by another process. The compositor
// tests at the end use neither the fixture nor GNOME's schemas.
constexpr char kMediaKeys[] = "org.gnome.settings-daemon.plugins.media-keys";
constexpr char kCustom[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr char kPaths[] = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

// Port 3, for example, gives ".../custom-keybindings/orrendel-computer-3/". The slash at the end
// is required: GSettings refuses a path without it.
std::string OurPath(int port) { return std::string(kPaths) + "orrendel-computer-" + std::to_string(port) + "/"; }

// The person's own custom shortcuts, there before Orrendel's.
const std::string kTerminal = std::string(kPaths) + "custom0/";
const std::string kMail = std::string(kPaths) + "custom1/";

// GSettings ends the process when asked for a schema that is not installed, so tests look it up
// first. The source is null when there are no schemas at all. The lookup returns a reference to
// release; afterwards the pointer is only compared, not followed.
bool SchemaInstalled(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
  if (schema) g_settings_schema_unref(schema);
  return schema != nullptr;
}

// The program with its arguments to its end: status, output, error.
struct Finished {
  int status;
  std::string output, error;
};
Finished RunToTheEnd(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
  ProgramSession command(arguments, {"", environment});
  // Waits before the output is read, as a separate step, so that both texts are complete. The
  // environment given applies to this one process.
  const int status = command.Wait(std::chrono::seconds(30));
  return {status, command.Output(), command.Error()};
}

// The installed commands hold the full path with links resolved, so the expected one is built the
// same way. canonical throws when the program does not exist.
std::string Program() { return std::filesystem::canonical(ProgramPath()).string(); }

class GnomeShortcuts : public testing::Test {
 protected:
  // A skip or a failed assertion returns from here early. TearDown still runs then, which is why
  // it has to cope with no program and no bus.
  void SetUp() override {
    for (const char* id : {kMediaKeys, kCustom, "org.gnome.desktop.wm.keybindings"})
      if (!SchemaInstalled(id))
        GTEST_SKIP() << "skipped: the schema " << id
                     << " is not installed (packages gnome-settings-daemon-common, gsettings-desktop-schemas)";
    if (!BusDaemon::Installed()) GTEST_SKIP() << "skipped: dbus-daemon is not installed";
    bus = std::make_unique<SessionBus>();
    ASSERT_FALSE(bus->Address().empty()) << bus->Problem();
    // The program and the gsettings tool both inherit these, so they read and write the same key
    // file under the test's folder.
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CONFIG_HOME", (home.path / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home.path / "state").c_str(), 1);
    // A Wayland session whose compositor the program never reaches, with no portal on the bus.
    setenv("WAYLAND_DISPLAY", "orrendel-test-no-compositor", 1);
    // Must come after the variables above: before them, gsettings would write to the real settings
    // of whoever runs the tests.
    Set(kMediaKeys, "custom-keybindings", "['" + kTerminal + "', '" + kMail + "']");
    SetCustom(kTerminal, "Terminal", "gnome-terminal", "<Super>t");
    SetCustom(kMail, "Mail", "thunderbird", "<Control><Alt>m");
  }
  void TearDown() override {
    // The program leaves while its bus is still there, and the bus goes afterwards. Most tests
    // start no program that keeps running, so there may be none to stop.
    if (program) {
      program->Send("quit");
      EXPECT_EQ(program->Wait(), 0) << program->Error();
    }
    program.reset();
    bus.reset();
    for (const char* name : {"GSETTINGS_BACKEND", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "WAYLAND_DISPLAY"})
      unsetenv(name);
  }

  // Runs the tool and returns what it printed without the last line break. A tool that cannot be
  // started leaves the status at -1, which fails the check just like an error of its own.
  static std::string Gsettings(const std::string& arguments) {
    gchar* out = nullptr;
    gint status = -1;
    const std::string command = "gsettings " + arguments;
    // GLib splits the command by the shell's quoting rules but runs no shell, so quotes group
    // words while variables and redirections mean nothing.
    g_spawn_command_line_sync(command.c_str(), &out, nullptr, &status, nullptr);
    std::string text = out ? out : "";
    g_free(out);
    EXPECT_EQ(status, 0) << command;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  static void Set(const std::string& schema, const std::string& key, const std::string& value) {
    // A list such as "['a', 'b']" holds spaces and quotes of its own. Quoting makes it reach
    // gsettings unchanged, as one argument.
    gchar* quoted = g_shell_quote(value.c_str());
    Gsettings("set " + schema + " " + key + " " + quoted);
    g_free(quoted);
  }
  // A custom shortcut's schema has no fixed path, so gsettings is given "schema:path". Values go
  // in bare and come back quoted: Terminal is read as 'Terminal'.
  static void SetCustom(const std::string& path, const std::string& name, const std::string& command,
                        const std::string& binding) {
    Set(std::string(kCustom) + ":" + path, "name", name);
    Set(std::string(kCustom) + ":" + path, "command", command);
    Set(std::string(kCustom) + ":" + path, "binding", binding);
  }
  static std::string List() { return Gsettings(std::string("get ") + kMediaKeys + " custom-keybindings"); }
  // The list with the person's two first, then ours for the ports.
  static std::string ListWith(const std::vector<int>& ports) {
    // Built as gsettings prints a list, so it can be compared as text. An empty argument gives
    // just the person's two, the state before installing and after removing.
    std::string list = "['" + kTerminal + "', '" + kMail + "'";
    for (int port : ports) list += ", '" + OurPath(port) + "'";
    return list + "]";
  }
  static std::string Custom(const std::string& path, const std::string& key) {
    return Gsettings(std::string("get ") + kCustom + ":" + path + " " + key);
  }
  // Name, command and binding of a custom shortcut, as gsettings shows them.
  static std::vector<std::string> Shortcut(const std::string& path) {
    return {Custom(path, "name"), Custom(path, "command"), Custom(path, "binding")};
  }
  // What Shortcut returns for one of ours, in the same order: name, command, binding. The inner
  // single quotes are those gsettings prints around a string.
  static std::vector<std::string> Ours(int port, const std::string& binding) {
    return {"'Switch to Computer " + std::to_string(port) + "'",
            "'" + Program() + " switch " + std::to_string(port) + "'", "'" + binding + "'"};
  }
  void ExpectThePersonsUntouched() {
    EXPECT_EQ(Shortcut(kTerminal), (std::vector<std::string>{"'Terminal'", "'gnome-terminal'", "'<Super>t'"}));
    EXPECT_EQ(Shortcut(kMail), (std::vector<std::string>{"'Mail'", "'thunderbird'", "'<Control><Alt>m'"}));
  }
  // The file GLib's key-file backend writes below XDG_CONFIG_HOME. It is empty text when nothing
  // was written.
  std::string Keyfile() const {
    std::ifstream file(home.path / "config/glib-2.0/settings/keyfile");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  std::string InstalledLine(int port, const std::string& key) const {
    return "Computer " + std::to_string(port) + ": " + key + " runs " + Program() + " switch " + std::to_string(port) +
           "\n";
  }

  // Declared first and so destroyed last, after the bus and the program that use files in it.
  TemporaryDirectory home;
  std::unique_ptr<SessionBus> bus;
  std::optional<ProgramSession> program;
};

TEST_F(GnomeShortcuts, InstallAddsOnePerPortAfterThePersonsOwnAndRemoveTakesOnlyOurs) {
  const Finished installed = RunToTheEnd({"shortcuts", "install"});
  EXPECT_EQ(installed.status, 0) << installed.error;
  EXPECT_EQ(installed.output, InstalledLine(1, "Ctrl+Alt+1") + InstalledLine(2, "Ctrl+Alt+2") +
                                  InstalledLine(3, "Ctrl+Alt+3") + InstalledLine(4, "Ctrl+Alt+4"));
  EXPECT_EQ(List(), ListWith({1, 2, 3, 4}));
  for (int port = 1; port <= 4; ++port)
    EXPECT_EQ(Shortcut(OurPath(port)), Ours(port, "<Control><Alt>" + std::to_string(port))) << port;
  // Looks at the stored file itself, not through gsettings. The group's name is the path without
  // its outer slashes, and the binding must come right after it.
  EXPECT_NE(Keyfile().find("[org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/orrendel-computer-3]\n"
                           "binding='<Control><Alt>3'\n"),
            std::string::npos)
      << Keyfile();
  ExpectThePersonsUntouched();

  // Installed again: nothing changes.
  EXPECT_EQ(RunToTheEnd({"shortcuts", "install"}).status, 0);
  // Still four of ours: a second install neither repeats an entry nor moves it.
  EXPECT_EQ(List(), ListWith({1, 2, 3, 4}));

  const Finished removed = RunToTheEnd({"shortcuts", "remove"});
  EXPECT_EQ(removed.status, 0) << removed.error;
  EXPECT_EQ(removed.output, "Removed 4 of Orrendel's GNOME shortcuts.\n");
  EXPECT_EQ(List(), ListWith({}));
  ExpectThePersonsUntouched();
  EXPECT_EQ(RunToTheEnd({"shortcuts", "remove"}).output, "None of Orrendel's GNOME shortcuts were installed.\n");
}

TEST_F(GnomeShortcuts, OursAreKnownByTheirPathAndTheirCommand) {
  // A shortcut of the person's at one of our paths, with a command of its own, is not ours; an
  // entry of the list that is no path GSettings takes stays too.
  SetCustom(OurPath(2), "Mine", "xterm", "<Super>x");
  Set(kMediaKeys, "custom-keybindings", "['" + kTerminal + "', '" + kMail + "', '" + OurPath(2) + "', 'no path']");
  const Finished installed = RunToTheEnd({"shortcuts", "install"});
  EXPECT_EQ(installed.status, 0);
  // The refusal goes to standard error but is not a failure of the command: the status stays 0 and
  // the other three ports get their shortcuts.
  EXPECT_EQ(installed.error, "orrendel: Computer 2: the custom shortcut at " + OurPath(2) +
                                 " is not Orrendel's; it gets no shortcut.\n");
  // Ours are appended in port order behind whatever was there. Port 2 keeps its earlier place and
  // is not added a second time, and 'no path' is kept as it was.
  EXPECT_EQ(List(), "['" + kTerminal + "', '" + kMail + "', '" + OurPath(2) + "', 'no path', '" + OurPath(1) +
                        "', '" + OurPath(3) + "', '" + OurPath(4) + "']");
  std::ifstream log(home.path / "state/orrendel/orrendel.log");
  const std::string diagnostics((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // GLib reports a misused path as CRITICAL. Finding none in the log means that 'no path' was not
  // handed to GSettings as a path.
  EXPECT_EQ(diagnostics.find("CRITICAL"), std::string::npos) << diagnostics;
  // Three and not four: the entry at port 2's path has a foreign command, so removing passes it
  // over.
  EXPECT_EQ(RunToTheEnd({"shortcuts", "remove"}).output, "Removed 3 of Orrendel's GNOME shortcuts.\n");
  EXPECT_EQ(Shortcut(OurPath(2)), (std::vector<std::string>{"'Mine'", "'xterm'", "'<Super>x'"}));
}

TEST_F(GnomeShortcuts, InstalledTheyFollowAKeyChangeAndASwitchOfTwoPorts) {
  program.emplace(std::vector<std::string>{"--switch", "hid:4", "--front-end", "console"});
  ASSERT_TRUE(program->WaitForOutput("Dock: pc1 (port 1)\n")) << program->Output() << program->Error();
  // The running one's hot keys, asked over the bus.
  ASSERT_TRUE(Eventually([] { return RunToTheEnd({"status"}).output.find("Hot key for port 4") != std::string::npos; }));
  EXPECT_NE(RunToTheEnd({"status"}).output.find("Hot key for port 1: Ctrl+Alt+1 (not working in this session"),
            std::string::npos)
      << "no portal, and none of ours yet";
  const Finished installed = RunToTheEnd({"shortcuts", "install"});
  ASSERT_EQ(installed.status, 0) << installed.error;
  ASSERT_EQ(List(), ListWith({1, 2, 3, 4}));
  // Installed by another process: the running one sees them in GNOME's settings.
  std::string status;
  EXPECT_TRUE(Eventually([&] {
    // Kept outside the lambda so that a failure can show the last answer received.
    status = RunToTheEnd({"status"}).output;
    return status.find("Hot key for port 1: Ctrl+Alt+1 (working: the desktop's shortcut runs \"orrendel switch 1\")") !=
           std::string::npos;
  })) << status;

  program->Send("menu Preferences");
  // HOTG 3 is port 2's field. The running program itself has to carry the new key into GNOME's
  // settings, so the binding is waited for below.
  ASSERT_TRUE(program->Ask("focus HOTG 3", "text field HOTG 3: \"2\", focused\n")) << program->Output();
  ASSERT_TRUE(program->Ask("press f5", "text field HOTG 3: \"F5\", focused\n")) << program->Output();
  ASSERT_TRUE(program->Ask("ok", "no window is shown\n")) << program->Output();
  EXPECT_TRUE(Eventually([&] { return Custom(OurPath(2), "binding") == "'<Control><Alt>F5'"; }))
      << Custom(OurPath(2), "binding");
  // Port 1's shortcut must be as installed: changing one key rewrites nothing for the others.
  EXPECT_EQ(Shortcut(OurPath(1)), Ours(1, "<Control><Alt>1"));

  // Unplugged, they stay; a two-port switch keeps the shortcuts of its ports only.
  ASSERT_TRUE(program->Ask("unplug", "Dock: default\n")) << program->Output();
  ASSERT_TRUE(program->Ask("plug hid:2", "Dock: pc1 (port 1)\n")) << program->Output();
  EXPECT_TRUE(Eventually([&] { return List() == ListWith({1, 2}); })) << List();
  // Port 2 keeps F5, so the shortcuts are trimmed to the new switch's ports and not installed
  // afresh with the default keys.
  EXPECT_EQ(Shortcut(OurPath(2)), Ours(2, "<Control><Alt>F5"));
  // Being off the list is not enough: the removed shortcut's own keys are reset too, and the
  // command reads as the empty default.
  EXPECT_EQ(Custom(OurPath(3), "command"), "''");
  ExpectThePersonsUntouched();
}

struct Conflict {
  const char* name;
  // What to store before installing. For a custom shortcut the schema carries its path too, as
  // "schema:path".
  std::string schema, key, value;
  std::string line;
};

// GoogleTest finds this function by its argument's type and prints the short name; otherwise it
// would print the bytes of the struct.
void PrintTo(const Conflict& conflict, std::ostream* out) { *out << conflict.name; }

// Adds the parameter through WithParamInterface, because the fixture is already a testing::Test
// and TestWithParam would bring in a second one.
class GnomeShortcutConflicts : public GnomeShortcuts, public testing::WithParamInterface<Conflict> {};

TEST_P(GnomeShortcutConflicts, AKeyGnomeUsesIsLeftToItAndSaid) {
  const Conflict& conflict = GetParam();
  // Takes port 1's key before anything is installed. Both cases claim Ctrl+Alt+1, so the same
  // results are expected for ports 2 to 4.
  Set(conflict.schema, conflict.key, conflict.value);
  const Finished installed = RunToTheEnd({"shortcuts", "install"});
  EXPECT_EQ(installed.status, 0);
  EXPECT_EQ(installed.error, "orrendel: " + conflict.line + "\n");
  EXPECT_EQ(installed.output, InstalledLine(2, "Ctrl+Alt+2") + InstalledLine(3, "Ctrl+Alt+3") +
                                  InstalledLine(4, "Ctrl+Alt+4"));
  EXPECT_EQ(List(), ListWith({2, 3, 4}));
  // The setting that holds the key must read exactly as it was stored: the conflict is reported
  // and not resolved by taking the key away.
  EXPECT_EQ(Gsettings("get " + conflict.schema + " " + conflict.key), conflict.value);
}

// One key comes from GNOME's own shortcuts and one from another custom shortcut. The second case
// replaces the binding SetUp gave to Mail.
INSTANTIATE_TEST_SUITE_P(
    Gnome, GnomeShortcutConflicts,
    testing::Values(
        Conflict{"WorkspaceKey", "org.gnome.desktop.wm.keybindings", "switch-to-workspace-1", "['<Control><Alt>1']",
                 "Computer 1: GNOME already uses Ctrl+Alt+1 for “Switch to workspace 1” "
                 "(org.gnome.desktop.wm.keybindings switch-to-workspace-1); it gets no shortcut."},
        // Compared as GNOME compares them: <Primary> is <Control>, the order of modifiers and the case do not count.
        Conflict{"OtherCustomShortcut", std::string(kCustom) + ":" + kMail, "binding", "'<Alt><Primary>1'",
                 "Computer 1: GNOME already uses Ctrl+Alt+1 for the custom shortcut “Mail”; it gets no shortcut."}),
    [](const testing::TestParamInfo<Conflict>& info) { return std::string(info.param.name); });

TEST_F(GnomeShortcuts, WithoutGnomesSchemasInstallAndRemoveSayThisDesktopHasNone) {
  TemporaryDirectory empty;
  // Hides the schemas by sending both places GSettings searches to an empty folder. The variables
  // go to the program alone, so List at the end still finds the schemas.
  const std::vector<std::string> noSchemas = {"GSETTINGS_SCHEMA_DIR=" + empty.path.string(),
                                              "XDG_DATA_DIRS=" + empty.path.string()};
  for (const char* action : {"install", "remove"}) {
    const Finished finished = RunToTheEnd({"shortcuts", action}, noSchemas);
    EXPECT_EQ(finished.status, 1) << action;
    EXPECT_EQ(finished.output, "") << action;
    EXPECT_EQ(finished.error,
              "orrendel: This desktop has no GNOME keyboard shortcuts (GSettings has no schema "
              "org.gnome.settings-daemon.plugins.media-keys).\n")
        << action;
  }
  // The lines for a compositor need no schema.
  EXPECT_EQ(RunToTheEnd({"shortcuts", "print", "sway"}, noSchemas).status, 0);
  EXPECT_EQ(List(), ListWith({}));
}

TEST_F(GnomeShortcuts, InThePersonsLanguage) {
  const Finished installed = RunToTheEnd({"shortcuts", "install"}, {"LANGUAGE=de"});
  EXPECT_EQ(installed.status, 0) << installed.error;
  EXPECT_NE(installed.output.find("Rechner 1: Ctrl+Alt+1 führt " + Program() + " switch 1 aus\n"), std::string::npos)
      << installed.output;
  // The name is stored in the language of the installing run, so it cannot tell whose a shortcut
  // is; the path and the command do that.
  EXPECT_EQ(Custom(OurPath(1), "name"), "'Zu Rechner 1 umschalten'");
}

struct Compositor {
  const char* name;
  std::string binding;  // the line's start before the program, N for the port's number
};

void PrintTo(const Compositor& compositor, std::ostream* out) { *out << compositor.name; }

class CompositorLines : public testing::TestWithParam<Compositor> {};

TEST_P(CompositorLines, PrintGivesALinePerPortForItsConfiguration) {
  TemporaryDirectory state;
  // This suite does not use the fixture, so it passes a state folder of its own to keep the
  // program from writing into the real one.
  const Finished printed = RunToTheEnd({"shortcuts", "print", GetParam().name}, {"XDG_STATE_HOME=" + state.path.string()});
  EXPECT_EQ(printed.status, 0) << printed.error;
  std::string expected;
  for (int port = 1; port <= 4; ++port) {
    // Only the binding's N: the program's path may have one too.
    std::string line = GetParam().binding;
    // For port 3, "bindsym Ctrl+Mod1+N exec " becomes "bindsym Ctrl+Mod1+3 exec ". The search
    // tells capitals from small letters, so the n in bindsym stays, and it ends because a digit
    // never brings in another N.
    for (size_t at; (at = line.find("N")) != std::string::npos;) line.replace(at, 1, std::to_string(port));
    expected += line + Program() + " switch " + std::to_string(port) + "\n";
  }
  EXPECT_EQ(printed.output, expected);
}

// Sway reads i3's syntax, so the two expect the same line; Mod1 is Alt in both. Hyprland separates
// the modifiers, the key and the action with commas.
INSTANTIATE_TEST_SUITE_P(Shortcuts, CompositorLines,
                         testing::Values(Compositor{"sway", "bindsym Ctrl+Mod1+N exec "},
                                         Compositor{"i3", "bindsym Ctrl+Mod1+N exec "},
                                         Compositor{"hyprland", "bind = CTRL ALT, N, exec, "}),
                         [](const testing::TestParamInfo<Compositor>& info) { return std::string(info.param.name); });

}  // namespace
