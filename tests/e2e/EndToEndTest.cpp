// The built program as a person runs it: a script on standard input through the console,
// standard output and error checked, signals and exit statuses. Real time: each wait for
// output has a generous timeout and asserts nothing about speed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "ProgramSession.h"
#include "TemporaryDirectory.h"

namespace {

// Drives the built executable from outside: a test starts it with command-line arguments, sends
// console lines, waits for text on standard output or error and checks the exit status. The
// switch's state and the Dock's line are checked separately, because the Dock follows a change in
// its own time. Tests on WithASwitch must call Open before they use the program. The module tests
// run a copied bundle in which one module is left out or replaced, and compare the loader's
// message. The last ones read /proc and readelf to see which libraries are loaded or needed.
std::vector<std::string> Console(const std::string& switchChoice) {
  return {"--switch", switchChoice, "--front-end", "console"};
}

// The program with a simulated switch and the console, once the Dock shows the switch open on
// port 1; at the end, quit ends it with status 0.
class WithASwitch : public testing::Test {
 protected:
  // ASSERT_TRUE leaves this function but not the test that called it. Callers therefore wrap Open
  // in ASSERT_NO_FATAL_FAILURE; without that they would go on with a program that never showed
  // port 1.
  void Open(const std::string& switchChoice) {
    program.emplace(Console(switchChoice));
    ASSERT_TRUE(program->WaitForOutput("Dock: pc1 (port 1)\n")) << program->Output() << program->Error();
  }
  // Called from the test bodies, not from TearDown, so a fatal assertion earlier in a test skips
  // this check of the exit status.
  void Quit() {
    program->Send("quit");
    EXPECT_EQ(program->Wait(), 0) << program->Error();
  }
  // Empty until Open fills it, since the switch differs from test to test. Using it before that is
  // undefined behaviour.
  std::optional<ProgramSession> program;
};

TEST(EndToEnd, StartsWithItsTwoLinesAndQuitsWithStatus0) {
  ProgramSession program(Console("hid"));
  ASSERT_TRUE(program.WaitForError(kStartupLines)) << program.Error();
  // The wait gives the two lines time to arrive; this check adds that nothing was printed before
  // them. Text after them is allowed.
  EXPECT_TRUE(program.Error().starts_with(kStartupLines)) << program.Error();
  program.Send("quit");
  EXPECT_EQ(program.Wait(), 0);
}

TEST_F(WithASwitch, AHotKeySwitchesTheHIDSwitchAndTheDockFollowsOnceItSettled) {
  ASSERT_NO_FATAL_FAILURE(Open("hid"));
  ASSERT_TRUE(program->Ask("hotkey 2", "pressed Ctrl+Alt+2\n")) << program->Output();
  // Asks the switch itself before looking at the Dock, so a failure tells whether the port was not
  // selected or the Dock did not follow.
  ASSERT_TRUE(program->Ask("switch", "  port: selected 2")) << program->Output();
  EXPECT_TRUE(program->WaitForOutput("Dock: pc2 (port 2)\n")) << program->Output() << program->Error();
  // Unlike hotkey, which takes a port number, key takes the combination itself. Option is answered
  // as Alt, so this presses the hot key of port 4.
  ASSERT_TRUE(program->Ask("key ctrl+option+4", "pressed Ctrl+Alt+4\n")) << program->Output();
  EXPECT_TRUE(program->WaitForOutput("Dock: pc4 (port 4)\n")) << program->Output();
  program->CloseInput();
  EXPECT_EQ(program->Wait(), 0) << "the end of input quits";
}

TEST_F(WithASwitch, TheDockMenuListsTheOtherPortsAndSwitchesToOne) {
  ASSERT_NO_FATAL_FAILURE(Open("hid:3"));
  // The item numbers count the separators too. With three ports, Computer 1 is item 3 and Computer
  // 3 is item 5, because the first entry and the line below it take 1 and 2.
  ASSERT_TRUE(program->Ask("dock",
                           "Dock menu\n"
                           "  1    Orrendel  (disabled)\n"
                           "      ----\n"
                           "  3  ✓ Computer 1\n"
                           "  4    Computer 2\n"
                           "  5    Computer 3\n"
                           "      ----\n"
                           "  8    Start Auto-Scan\n"))
      << program->Output();
  // Chosen by its label, as the number 3 belongs to Computer 1 in this menu.
  program->Send("dock Computer 3");
  ASSERT_TRUE(program->Ask("switch", "  port: selected 3")) << program->Output();
  EXPECT_TRUE(program->WaitForOutput("Dock: pc3 (port 3)\n")) << program->Output();
  Quit();
}

TEST_F(WithASwitch, TheDialogChangesAnOptionOfTheSwitchOnOK) {
  ASSERT_NO_FATAL_FAILURE(Open("hid"));
  // Pins the starting state: the buzzer is on before the dialog opens, so the "off" read at the
  // end must come from the click and OK.
  ASSERT_TRUE(program->Ask("switch", "  buzzer on;")) << program->Output();
  program->Send("menu Preferences");
  ASSERT_TRUE(program->Ask("form", "checkbox OPTG 11 \"Buzzer\": on\n")) << program->Output();
  ASSERT_TRUE(program->Ask("click Buzzer", "checkbox OPTG 11 \"Buzzer\": off\n")) << program->Output();
  // The answer shows that the dialog has closed. The switch is asked after this, so its state is
  // read once OK has been handled.
  ASSERT_TRUE(program->Ask("ok", "no window is shown\n")) << program->Output();
  EXPECT_TRUE(program->Ask("switch", "  buzzer off;")) << program->Output();
  Quit();
}

TEST_F(WithASwitch, AHotKeyCapturedInTheDialogSelectsItsPortAfterOK) {
  ASSERT_NO_FATAL_FAILURE(Open("hid"));
  program->Send("menu Preferences");
  // The field's number is the port's plus one: port 1 has HOTG 2, so port 2, whose key is still
  // "2", has HOTG 3.
  ASSERT_TRUE(program->Ask("focus HOTG 3", "text field HOTG 3: \"2\", focused\n")) << program->Output();
  ASSERT_TRUE(program->Ask("press f5", "text field HOTG 3: \"F5\", focused\n")) << program->Output();
  ASSERT_TRUE(program->Ask("ok", "no window is shown\n")) << program->Output();
  // F5 was pressed alone, yet the hot key is Ctrl+Alt+F5: the field replaces the last key and the
  // modifiers stay. The 2 in the command is still the port, not the key.
  ASSERT_TRUE(program->Ask("hotkey 2", "pressed Ctrl+Alt+F5\n")) << program->Output();
  EXPECT_TRUE(program->Ask("switch", "  port: selected 2")) << program->Output();
  // Read while the program still runs, so the file has to be written by OK and not at the end. The
  // size is checked, not the contents.
  std::ifstream file(program->Directory() + "/HOTKEY.CFG", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}).size(), 160u) << "the hot keys were saved";
  Quit();
}

TEST_F(WithASwitch, AKeyPressedRightAfterEachOpeningOfTheDialogGoesToPort1sField) {
  ASSERT_NO_FATAL_FAILURE(Open("hid"));
  // Covers the first opening, one after Cancel and one after OK. No focus command is sent, so the
  // press lands in port 1's field only if each opening puts the focus there again.
  for (const char* closing : {"cancel", "ok", "cancel"}) {
    SCOPED_TRACE(closing);
    program->Send("menu Preferences");
    ASSERT_TRUE(program->Ask("press f5", "text field HOTG 2: \"F5\", focused\n")) << program->Output();
    ASSERT_TRUE(program->Ask(closing, "no window is shown\n")) << program->Output();
  }
  // The round closed with OK keeps what was typed. Had F5 gone to port 2's field in that round,
  // this answer would be Ctrl+Alt+F5.
  ASSERT_TRUE(program->Ask("hotkey 2", "pressed Ctrl+Alt+2\n")) << "port 2 keeps its key";
  Quit();
}

TEST_F(WithASwitch, UnpluggingShowsTheDefaultIconAndPluggingInFindsTheSwitchAgain) {
  ASSERT_NO_FATAL_FAILURE(Open("usb:2"));
  // The description keeps the kind and the number of ports while unplugged, which is why a bare
  // "plug" below can bring the same switch back.
  ASSERT_TRUE(program->Ask("unplug", "switch: usb, 2 ports, unplugged\n")) << program->Output();
  EXPECT_TRUE(program->WaitForOutput("Dock: default\n")) << program->Output();
  ASSERT_TRUE(program->Ask("plug", "switch: usb, 2 ports, plugged in\n")) << program->Output();
  EXPECT_TRUE(program->WaitForOutput("Dock: pc1 (port 1)\n")) << program->Output();
  // Plugs in another kind of switch while the USB one is still connected. The hot key and the
  // state read after it must then belong to the new one.
  ASSERT_TRUE(program->Ask("plug hid:2", "switch: hid, 2 ports, plugged in\n")) << program->Output();
  ASSERT_TRUE(program->Ask("hotkey 2", "pressed Ctrl+Alt+2\n")) << program->Output();
  EXPECT_TRUE(program->Ask("switch", "  port: selected 2")) << program->Output();
  Quit();
}

TEST(EndToEnd, TheHotKeysWorkForEachSwitchPluggedInAfterTheStartForItsPorts) {
  // Starts with no switch, so no hot key is registered yet. The first answer proves that, and
  // makes the later presses evidence of registration on plugging in.
  ProgramSession program(Console("none"));
  ASSERT_TRUE(program.Ask("hotkey 1", "no hot key is registered for port 1\n")) << program.Output();
  ASSERT_TRUE(program.Ask("plug hid", "switch: hid, 4 ports, plugged in\n")) << program.Output();
  ASSERT_TRUE(program.WaitForOutput("Dock: pc1 (port 1)\n")) << program.Output() << program.Error();
  ASSERT_TRUE(program.Ask("hotkey 4", "pressed Ctrl+Alt+4\n")) << program.Output();
  EXPECT_TRUE(program.Ask("switch", "  port: selected 4")) << program.Output();
  ASSERT_TRUE(program.Ask("unplug", "switch: hid, 4 ports, unplugged\n")) << program.Output();
  ASSERT_TRUE(program.Ask("plug usb:2", "switch: usb, 2 ports, plugged in\n")) << program.Output();
  ASSERT_TRUE(program.WaitForOutput("Dock: pc1 (port 1)\n")) << program.Output() << program.Error();
  ASSERT_TRUE(program.Ask("hotkey 2", "pressed Ctrl+Alt+2\n")) << program.Output();
  EXPECT_TRUE(program.Ask("switch", "  port: selected 2")) << program.Output();
  // Port 3 had a hot key while the four-port switch was connected. The answer shows that the keys
  // beyond the new switch's two ports were taken back, not merely left without effect.
  EXPECT_TRUE(program.Ask("hotkey 3", "no hot key is registered for port 3\n")) << program.Output();
  program.Send("quit");
  EXPECT_EQ(program.Wait(), 0) << program.Error();
}

TEST(EndToEnd, AnUnknownOrOverlongLineIsAnsweredAndChangesNothing) {
  ProgramSession program(Console("none"));
  ASSERT_TRUE(program.Ask("frobnicate", "unknown command 'frobnicate'; commands: help hotkey key dock"))
      << program.Output();
  // Only the first 4096 bytes are a line; the rest, up to the line break, is no command.
  program.Send(std::string(10000, 'x') + " quit");
  // The line has 10005 bytes: 10000 times x and " quit". The first 4096 are answered as one
  // unknown command and the other 5909 are dropped, the quit among them.
  ASSERT_TRUE(program.WaitForOutput(
      "the line is longer than 4096 bytes: only its first 4096 were taken, the rest is ignored\n"
      "unknown command '" + std::string(4096, 'x') + "'"))
      << program.Output().substr(0, 200);
  // The spaces use up the whole limit of 4096 bytes, so quit starts at byte 4097. If the rest of a
  // long line were run as a command, the program would end here.
  program.Send(std::string(4096, ' ') + "quit");
  EXPECT_TRUE(program.Ask("switch", "switch: none\n")) << "still running";
  // The inner search finds the first answer and the outer one goes on a character behind it. A
  // second hit would mean that the dropped 5909 bytes had been taken as a line of their own.
  EXPECT_EQ(program.Output().find("unknown command 'x", program.Output().find("unknown command 'xxx") + 1),
            std::string::npos)
      << "one answer for the whole line";
  program.CloseInput();
  EXPECT_EQ(program.Wait(), 0);
}

// SIGHUP too: a closed terminal or the end of the login session ends it as SIGTERM does.
class EndingSignal : public testing::TestWithParam<int> {};

TEST_P(EndingSignal, EndsTheHeadlessProgramWithStatus0) {
  const int signal = GetParam();
  // Without a front end there is no console to send quit to, so the signal is what ends the
  // program, and standard output has to stay empty.
  ProgramSession program({"--switch", "hid", "--front-end", "none"});
  ASSERT_TRUE(program.WaitForError(kStartupLines)) << program.Error();
  // The event loop catches the signal while it runs.
  ASSERT_TRUE(program.WaitUntilCatching(signal)) << program.Error();
  // Must come after the wait above: SIGTERM or SIGHUP reaching the process before it catches them
  // would kill it, and the status would not be 0.
  program.Signal(signal);
  EXPECT_EQ(program.Wait(), 0) << program.Error();
  EXPECT_EQ(program.Output(), "");
}

// sigabbrev_np gives the name without its prefix, "TERM" for SIGTERM, so the prefix is added to
// name the cases SIGTERM and SIGHUP.
INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) { return "SIG" + std::string(sigabbrev_np(info.param)); });

TEST(EndToEnd, AHotKeyFileBeyondTheFileSizeLimitIsNotWrittenAndTheProgramRunsOn) {
  // Started with a file-size limit of 0 bytes: writing the default hot keys fails.
  rlimit saved{};
  // A child process inherits the limit, so the test lowers its own around the start of the
  // program. Only the soft limit changes: an unprivileged process could not raise a lowered hard
  // limit again.
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  // Has to stand between the two setrlimit calls. Below the second, the program would start with
  // the usual limit and its write would succeed.
  ProgramSession program(Console("hid"));
  // Put back before the first assertion that can end the test, so that a failure does not leave
  // the whole test process unable to write files.
  setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_TRUE(program.WaitForOutput("Dock: pc1 (port 1)\n")) << program.Output() << program.Error();
  // Writing past the limit raises SIGXFSZ, which by default ends a process. An answer here shows
  // that the program outlived the failed write.
  ASSERT_TRUE(program.Ask("hotkey 2", "pressed Ctrl+Alt+2\n")) << program.Output();
  EXPECT_TRUE(program.WaitForOutput("Dock: pc2 (port 2)\n")) << "the default keys are in force";
  program.Send("quit");
  EXPECT_EQ(program.Wait(), 0) << program.Error();
  EXPECT_TRUE(std::filesystem::is_empty(program.Directory())) << "no file, not even an unfinished one";
}

TEST(EndToEnd, TheDockImageIsWrittenAsAPNGFile) {
  // The process id keeps two test runs on one machine from writing to the same file.
  const std::string file =
      std::filesystem::temp_directory_path() / ("orrendel-tile-" + std::to_string(getpid()) + ".png");
  ProgramSession program({"--switch", "hid", "--front-end", "console", "--dock-image", file});
  // Waits until a tile has been shown before quitting. The file is read after the program's end,
  // so it cannot be caught half written.
  ASSERT_TRUE(program.WaitForOutput("Dock: pc1 (port 1)\n")) << program.Output() << program.Error();
  program.Send("quit");
  EXPECT_EQ(program.Wait(), 0);
  std::ifstream in(file, std::ios::binary);
  // Filled with zeros, so a missing or shorter file leaves bytes that differ from the signature
  // and fails the comparison.
  std::string signature(8, '\0');
  in.read(signature.data(), 8);
  EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
  std::filesystem::remove(file);
}

// A command line the program refuses, with the whole text expected on standard error, line break
// included.
struct BadArguments {
  std::vector<std::string> arguments;
  std::string error;
};

class BadOption : public testing::TestWithParam<BadArguments> {};

TEST_P(BadOption, ExitsWithStatus2AndOneLineBeforeAnythingStarts) {
  ProgramSession program(GetParam().arguments);
  // Nothing is sent and no signal is raised: the program has to end by itself. Comparing the whole
  // of standard error then also rules out the startup lines.
  EXPECT_EQ(program.Wait(), 2);
  EXPECT_EQ(program.Error(), GetParam().error);
  EXPECT_EQ(program.Output(), "");
}

// One case for each kind of refusal: an unknown name, a value out of range and a path that cannot
// be used. USB takes 2 or 4 ports, so 3 is refused although it lies between them. /proc exists but
// takes no new files, even from root.
INSTANTIATE_TEST_SUITE_P(
    Arguments, BadOption,
    testing::Values(BadArguments{{"--frontend", "console"},
                                 "orrendel: unknown option '--frontend'; accepted: --switch, --front-end, "
                                 "--tile-window, --autostart, --dock-image, --config-dir, --log, --replace, --list-devices, --help, --version\n"},
                    BadArguments{{"--switch", "usb:3"},
                                 "orrendel: --switch 'usb:3' is not accepted: auto, hid[:PORTS] (2 to 4 "
                                 "ports), usb[:PORTS] (2 or 4 ports) or none\n"},
                    BadArguments{{"--dock-image", "/proc/tile.png"},
                                 "orrendel: --dock-image '/proc/tile.png': '/proc' is not a directory this program "
                                 "can write to\n"}));

// --autostart writes or removes the entry, says so in one line and ends: it starts no second
// Orrendel. An entry of the earlier name is replaced.
TEST(EndToEnd, AutostartSaysWhatItDidAndExits0) {
  const TemporaryDirectory config;
  // Set in the test's own environment for the program to inherit, which keeps the entry out of the
  // real autostart folder of whoever runs the tests.
  setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
  const std::filesystem::path folder = config.path / "autostart", entry = folder / "org.orrendel.Orrendel.desktop";
  std::filesystem::create_directories(folder);
  // The entry under the earlier name, made before the first step. Its content does not matter to
  // the checks, which look only at whether it still exists.
  std::ofstream(folder / "orrendel.desktop") << "[Desktop Entry]\n";
  struct Step {
    const char* value;
    std::string output;
    bool entryAfter;
  };
  // The order matters, as each step starts from what the one before left: "on" writes the entry,
  // the first "off" removes it and the second finds nothing to remove.
  for (const Step& step : {Step{"on", "Orrendel will start when you log in (" + entry.string() + ")\n", true},
                           Step{"off", "Orrendel will no longer start when you log in (" + entry.string() + " removed)\n", false},
                           Step{"off", "Orrendel was not set to start when you log in; nothing to remove\n", false}}) {
    ProgramSession program({"--autostart", step.value, "--switch", "hid", "--front-end", "none"});
    EXPECT_EQ(program.Wait(), 0) << step.value;
    EXPECT_EQ(program.Output(), step.output);
    EXPECT_EQ(program.Error(), "") << "nothing started";
    EXPECT_EQ(std::filesystem::exists(entry), step.entryAfter) << step.value;
    EXPECT_FALSE(std::filesystem::exists(folder / "orrendel.desktop")) << "the earlier entry replaced";
  }
}

TEST(EndToEnd, HelpAndVersionAnswerAndExit0) {
  ProgramSession help({"--help"});
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_TRUE(help.Output().starts_with("Usage: Orrendel [OPTION]...\n")) << help.Output();
  EXPECT_EQ(help.Error(), "");
  ProgramSession version({"--version"});
  EXPECT_EQ(version.Wait(), 0);
  // The version macro is joined to the text around it by the compiler, so it has to be defined as
  // a string literal.
  EXPECT_EQ(version.Output(), "Orrendel " ORRENDEL_VERSION "\n");
}

// The interactive console in a terminal of tmux's: it starts, answers, and quits.
class InATerminal : public testing::Test {
 protected:
  // A socket name of the test's own gives it a tmux server of its own. The kill-server in the
  // destructor therefore leaves a developer's sessions running.
  InATerminal() : socket("orrendel-e2e-" + std::to_string(getpid())) {}
  // Runs after a failed assertion or a skip as well, so no server stays behind. When none was
  // started the command fails, and its result is ignored.
  ~InATerminal() override { Tmux("kill-server"); }

  // Returns the status from std::system, which is 0 only when tmux succeeded. The arguments pass
  // through a shell, so callers quote what that shell must not interpret.
  int Tmux(const std::string& arguments) {
    return std::system(("tmux -L " + socket + " " + arguments + " > /dev/null 2>&1").c_str());
  }
  // The visible text of the pane. It is empty when there is no such session or the pipe cannot be
  // opened, which WaitForScreen treats as "not yet".
  std::string Screen() {
    std::string screen;
    FILE* pipe = popen(("tmux -L " + socket + " capture-pane -p -t e2e 2>/dev/null").c_str(), "r");
    if (!pipe) return screen;
    char buffer[4096];
    while (size_t count = fread(buffer, 1, sizeof buffer, pipe)) screen.append(buffer, count);
    pclose(pipe);
    return screen;
  }
  // Looks up to 200 times with 100 ms between, so it gives up after about 20 seconds plus the time
  // the captures take.
  bool WaitForScreen(const std::string& text) {
    for (int tries = 0; tries < 200; ++tries) {
      if (Screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // The session has a single pane, so it goes when the pane's command ends. A missing session
  // makes has-session fail, which reads as false.
  bool Running() { return Tmux("has-session -t e2e") == 0; }

  std::string socket;
};

TEST_F(InATerminal, TheInteractiveConsoleStartsAnswersAndQuits) {
  if (std::system("command -v tmux > /dev/null 2>&1") != 0) GTEST_SKIP() << "skipped: tmux is not installed";
  const std::string directory = std::filesystem::temp_directory_path() / ("orrendel-tty-" + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  // The status is kept in a file, since the pane goes with the program.
  const std::string statusFile = directory + "/status";
  // The single quotes keep "$?" and the redirections from the outer shell; the shell in the pane
  // evaluates them after the program ends. Standard error is discarded so that diagnostics do not
  // mix with the console's text, and 120 columns leave room for its help lines.
  ASSERT_EQ(Tmux("new-session -d -s e2e -x 120 -y 40 -c " + directory + " 'TERM=xterm " + ProgramPath() +
                 " --switch hid 2>/dev/null; echo $? > " + statusFile + "'"),
            0);
  ASSERT_TRUE(WaitForScreen("orrendel>")) << Screen();  // the pane drops trailing blanks
  EXPECT_NE(Screen().find("Orrendel console: help lists the commands"), std::string::npos) << Screen();
  // The quoted text is typed as it stands, while Tab and Enter are key names. Tab has to complete
  // "sw" to "switch" for the help line below to appear.
  Tmux("send-keys -t e2e 'help sw' Tab Enter");
  EXPECT_TRUE(WaitForScreen("switch                    show the simulated switch's own state")) << Screen();
  Tmux("send-keys -t e2e 'quit' Enter");
  // At most about 10 seconds. The status is written before the pane's shell ends, so the file is
  // complete once the session has gone.
  for (int tries = 0; tries < 100 && Running(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(Running());
  std::ifstream status(statusFile);
  // Stays -1 when the file is missing or empty, which therefore cannot pass for a status of 0.
  int exitStatus = -1;
  status >> exitStatus;
  EXPECT_EQ(exitStatus, 0);
  std::filesystem::remove_all(directory);
}

}  // namespace

// The program and the desktop front end are the bundle's modules: one that is missing, is no
// module or does not match the executable ends the start with the loader's reason and status
// 1; nothing of it runs.
struct BrokenModule {
  // Becomes the last part of the test's name, so it may hold only letters and digits.
  const char* name;
  const char* file;  // copied as the module; null: no module at all
  // The part of the loader's message after the module's path; the tests put the path in front, as
  // it differs with each copy.
  std::string reason;
};

// A copy of the built bundle, the module of the given name in Contents/PlugIns copied from
// `file` (left out when null), the other module as built.
struct BundleCopy {
  BundleCopy(std::string_view moduleName, const char* file) : module(bundle / "Contents" / "PlugIns" / moduleName) {
    namespace fs = std::filesystem;
    const fs::path built = fs::path(ORRENDEL_BUNDLE_DIR) / "Contents";
    fs::create_directories(bundle / "Contents" / "MacOS");
    fs::create_directories(bundle / "Contents" / "PlugIns");
    // The target directories have to exist first: fs::copy puts a file into an existing directory
    // under its own name, and would otherwise create a file called MacOS.
    fs::copy(built / "MacOS" / "Orrendel", bundle / "Contents" / "MacOS");
    fs::copy(built / "Resources", bundle / "Contents" / "Resources", fs::copy_options::recursive);
    for (const char* name : {"Program.so", "CommandLine.so", "Desktop.so", "Console.so"}) {
      // Compares text, not pointers, as moduleName is a string_view. The named module is skipped
      // even when a replacement follows, since fs::copy fails on a target that already exists.
      if (name != moduleName) fs::copy(built / "PlugIns" / name, bundle / "Contents" / "PlugIns" / name);
    }
    // Copied to the module's full path, so README.md, for example, arrives under the name
    // Desktop.so.
    if (file) fs::copy(file, module);
  }
  // The order of these members matters: each of the next ones is built from those above it, and
  // members are initialised as declared. The directory is also destroyed last.
  TemporaryDirectory copy;
  const std::filesystem::path bundle = copy.path / "Orrendel.app";
  const std::filesystem::path executable = bundle / "Contents" / "MacOS" / "Orrendel";
  const std::filesystem::path module;
};

class WithABrokenDesktopModule : public testing::TestWithParam<BrokenModule> {};

TEST_P(WithABrokenDesktopModule, TheGtkFrontEndSaysWhyAndExits1) {
  const BundleCopy copy("Desktop.so", GetParam().file);
  ProgramSession program({"--switch", "none", "--front-end", "gtk", "--log", "-"},
                         {copy.executable.string(), {"DISPLAY=:99"}});
  EXPECT_EQ(program.Wait(), 1);
  // Only the end is compared, so other lines may come before the message. The path in it is the
  // copy's, which shows that the program loaded from its own bundle and not from the built one.
  EXPECT_TRUE(program.Error().ends_with("Orrendel: --front-end gtk: cannot load the desktop front end: " +
                                        copy.module.string() + ": " + GetParam().reason + "\n"))
      << program.Error();
}

// Three stages at which loading fails: the file cannot be opened, it is not ELF, or it is a proper
// library that needs a symbol nobody defines.
INSTANTIATE_TEST_SUITE_P(
    Modules, WithABrokenDesktopModule,
    testing::Values(BrokenModule{"Missing", nullptr, "cannot open shared object file: No such file or directory"},
                    BrokenModule{"NotAModule", ORRENDEL_SOURCE_DIR "/README.md", "invalid ELF header"},
                    BrokenModule{"OfAnotherBuild", ORRENDEL_UNMATCHED_DESKTOP_MODULE,
                                 "undefined symbol: OrrendelFunctionOfAnotherBuild"}),
    [](const testing::TestParamInfo<BrokenModule>& info) { return std::string(info.param.name); });

// What a start of the bundle copy says when the module it needs cannot be loaded: one line, what
// could not be loaded ("Orrendel: cannot load the program"), the module and the loader's reason;
// status 1, nothing else.
void ExpectCannotLoad(const BundleCopy& copy, const std::vector<std::string>& arguments, const std::string& what,
                      const std::string& reason) {
  // Names the start in a failure's message, as callers pass several in a loop. The list of
  // arguments must not be empty.
  SCOPED_TRACE(arguments.front());
  ProgramSession program(arguments, {copy.executable.string(), {}});
  EXPECT_EQ(program.Wait(), 1);
  EXPECT_EQ(program.Error(), what + ": " + copy.module.string() + ": " + reason + "\n");
  EXPECT_EQ(program.Output(), "");
}

// Without its program module the executable starts nothing, whatever it is asked but its
// version.
class WithABrokenProgramModule : public testing::TestWithParam<BrokenModule> {};

TEST_P(WithABrokenProgramModule, EveryStartButTheVersionSaysWhyAndExits1) {
  const BundleCopy copy("Program.so", GetParam().file);
  // Even --help needs the module and fails like a normal start. The version is asked separately
  // below, as the executable answers it alone.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--switch", "none", "--front-end", "none"}, {"--help"}})
    ExpectCannotLoad(copy, arguments, "Orrendel: cannot load the program", GetParam().reason);
  ProgramSession version({"--version"}, {copy.executable.string(), {}});
  EXPECT_EQ(version.Wait(), 0);
  EXPECT_EQ(version.Output(), "Orrendel " ORRENDEL_VERSION "\n");
}

// Without the command line's module a subcommand says so; the program's own starts need none of it.
class WithABrokenCommandLineModule : public testing::TestWithParam<BrokenModule> {};

TEST_P(WithABrokenCommandLineModule, ASubcommandSaysWhyAndExits1AndTheProgramStillStarts) {
  const BundleCopy copy("CommandLine.so", GetParam().file);
  // A word that is no subcommand gets the same message, because telling known words from unknown
  // ones is the module's own work.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{{"status"}, {"no-such-word"}})
    ExpectCannotLoad(copy, arguments, "Orrendel: cannot load the command line", GetParam().reason);
  ProgramSession help({"--help"}, {copy.executable.string(), {}});
  EXPECT_EQ(help.Wait(), 0);
  EXPECT_TRUE(help.Output().starts_with("Usage: Orrendel [OPTION]...\n")) << help.Output();
}

// Without the console's module the console does not start; the program's other starts need none of it.
class WithABrokenConsoleModule : public testing::TestWithParam<BrokenModule> {};

TEST_P(WithABrokenConsoleModule, TheConsoleSaysWhyAndExits1) {
  const BundleCopy copy("Console.so", GetParam().file);
  // Stricter than the test of the gtk front end: although --log - is given here too, the message
  // must be all there is on standard error.
  ExpectCannotLoad(copy, {"--switch", "none", "--front-end", "console", "--log", "-"},
                   "Orrendel: --front-end console: cannot load the console", GetParam().reason);
}

// Kept in a variable because three suites share these cases. The desktop module has its own list,
// with one more case for a library that does not match.
const auto kBrokenModules =
    testing::Values(BrokenModule{"Missing", nullptr, "cannot open shared object file: No such file or directory"},
                    BrokenModule{"NotAModule", ORRENDEL_SOURCE_DIR "/README.md", "invalid ELF header"});
const auto kBrokenModuleName = [](const testing::TestParamInfo<BrokenModule>& info) {
  return std::string(info.param.name);
};
INSTANTIATE_TEST_SUITE_P(Modules, WithABrokenProgramModule, kBrokenModules, kBrokenModuleName);
INSTANTIATE_TEST_SUITE_P(Modules, WithABrokenCommandLineModule, kBrokenModules, kBrokenModuleName);
INSTANTIATE_TEST_SUITE_P(Modules, WithABrokenConsoleModule, kBrokenModules, kBrokenModuleName);

// A file of the process in /proc, read whole.
std::string ProcessFile(pid_t pid, const std::string& name) {
  // Files in /proc report a size of 0, so this reads up to the end instead of asking for the size.
  // A process that is gone gives an empty string.
  std::ifstream file("/proc/" + std::to_string(pid) + "/" + name);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The console's module and libedit are mapped only where the console runs.
TEST(ConsoleModule, IsLoadedOnlyWhenTheConsoleStarts) {
  ProgramSession headless({"--switch", "hid", "--front-end", "none"});
  ASSERT_TRUE(headless.WaitForError(kStartupLines)) << headless.Error();
  const std::string withoutConsole = ProcessFile(headless.Pid(), "maps");
  // Guards the two checks below: an empty or unreadable map would contain neither library, and
  // they would pass without proving anything.
  ASSERT_NE(withoutConsole.find("/Program.so"), std::string::npos) << withoutConsole;
  EXPECT_EQ(withoutConsole.find("/Console.so"), std::string::npos) << withoutConsole;
  EXPECT_EQ(withoutConsole.find("/libedit."), std::string::npos) << withoutConsole;
  ProgramSession console(Console("hid"));
  ASSERT_TRUE(console.WaitForOutput("Dock: pc1 (port 1)\n")) << console.Output() << console.Error();
  const std::string withConsole = ProcessFile(console.Pid(), "maps");
  EXPECT_NE(withConsole.find("/Console.so"), std::string::npos) << withConsole;
  EXPECT_NE(withConsole.find("/libedit."), std::string::npos) << withConsole;
  console.Send("quit");
  EXPECT_EQ(console.Wait(), 0);
}

// The executable itself needs only the C++ runtime (and the sanitizers' in that build): a start
// that loads nothing of the program, orrendel --version, maps none of the program's libraries.
TEST(Executable, NeedsOnlyTheCppRuntime) {
  if (std::system("command -v readelf > /dev/null 2>&1") != 0) GTEST_SKIP() << "skipped: readelf is not installed";
  FILE* pipe = popen(("readelf -d '" + ProgramPath() + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> needed;
  char line[512];
  // A line of interest ends in "Shared library: [libc.so.6]". The searched text has 17 characters,
  // so name + 17 is the start of the library's name, and strcspn counts up to the closing bracket.
  // Only direct needs are listed, not what those libraries need in turn.
  while (std::fgets(line, sizeof line, pipe)) {
    const char* name = std::strstr(line, "Shared library: [");
    if (name) needed.push_back(std::string(name + 17, std::strcspn(name + 17, "]")));
  }
  pclose(pipe);
  // Without this, a readelf that printed nothing would leave the loop below with nothing to check
  // and the test would pass.
  ASSERT_FALSE(needed.empty());
  for (const std::string& library : needed) {
    // The dot belongs to each prefix: "libc." accepts libc.so.6 but not libcrypt.so, and "libm."
    // does not accept libmount.so.
    EXPECT_TRUE(library.starts_with("libstdc++.") || library.starts_with("libgcc_s.") || library.starts_with("libc.") ||
                library.starts_with("libm.") || library.starts_with("libasan.") || library.starts_with("libubsan."))
        << library;
  }
}
