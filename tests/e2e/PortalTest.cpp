// The hot keys of a Wayland session, where the desktop portal binds them: the built program
// with the console on a session bus of the test's own, where the test plays the portal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SessionBus.h"
#include "Eventually.h"
#include "FakePortal.h"
#include "ProgramSession.h"

namespace {

// Builds the complete line, newline included, that the program writes to its error output.
// Matching it therefore checks the whole sentence, and the reason in parentheses is the one part
// that differs between cases.
std::string UnavailableLine(const std::string& why) {
  return "Orrendel: global hot keys are not available in this session (" + why +
         "); bind a key to the command \"orrendel switch N\" (for example \"orrendel switch 2\") in the "
         "desktop's keyboard settings\n";
}

// A session of the kind given by its environment, with a bus of its own; the program runs
// there with a four-port HID switch and the console.
class PortalSession : public testing::Test {
 protected:
  // GTEST_SKIP and a failed ASSERT both return from here, and the test body is then left out.
  // TearDown still runs, so it must cope with a program, portal or bus that was not made.
  void SetUp() override {
    if (!BusDaemon::Installed()) GTEST_SKIP() << "skipped: dbus-daemon is not installed";
    bus = std::make_unique<SessionBus>();
    ASSERT_FALSE(bus->Address().empty()) << bus->Problem();
    // Wayland is the starting point. A test that wants another kind of session changes the
    // variables before Start, since the program inherits the environment of this process when it
    // is forked.
    Wayland();
  }
  // The program goes first, while its bus still stands, and each started program must end with
  // status 0 after quit; Wait gives -1 for a signal or a timeout. The variables belong to the
  // whole test process, so they are cleared for the next test.
  void TearDown() override {
    if (program) {
      program->Send("quit");
      EXPECT_EQ(program->Wait(), 0) << program->Error();
    }
    program.reset();
    portal.reset();
    bus.reset();
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_SESSION_TYPE");
  }

  // No display is opened: the console front end only learns the kind of session.
  void Wayland() {
    setenv("WAYLAND_DISPLAY", "orrendel-test-no-compositor", 1);
    // Cleared so that WAYLAND_DISPLAY alone decides, whatever session the tests themselves are run
    // from.
    unsetenv("XDG_SESSION_TYPE");
  }
  // Goes before Start, so that the portal already owns its name when the program looks for it. The
  // bindResponse is the code the portal answers a bind with: 0 is success. An ASSERT leaves just
  // this function, hence the ASSERT_NO_FATAL_FAILURE around calls to it.
  void Serve(FakePortal::Offer offer, guint32 bindResponse = 0) {
    portal = std::make_unique<FakePortal>(bus->Address(), offer, bindResponse);
    ASSERT_TRUE(portal->Serving()) << "the portal's name on the bus";
  }
  void Start() {
    program.emplace(std::vector<std::string>{"--switch", "hid:4", "--front-end", "console"});
    // The program starts on port 1. Waiting for this line also moves the search position past it,
    // so a later wait for "Dock: pc1 (port 1)" needs a new switch back to port 1.
    ASSERT_TRUE(program->WaitForOutput("Dock: pc1 (port 1)\n")) << program->Output() << program->Error();
  }
  void StartBound() {
    ASSERT_NO_FATAL_FAILURE(Serve(FakePortal::kGlobalShortcuts));
    ASSERT_NO_FATAL_FAILURE(Start());
    // One recorded bind means that the request reached the portal. The program may still be taking
    // in the answer, which is why tests ask for the result through Shows.
    ASSERT_TRUE(Eventually([&] { return portal->Binds().size() == 1; })) << program->Error();
  }
  // Asks the console until it answers with the text (the portal's answers arrive meanwhile).
  bool Shows(const std::string& line, const std::string& text) {
    // The question is sent again on every round, because an answer printed before the portal's
    // signal arrived stays as it was. A failed wait leaves the search position alone, so a late
    // answer to an earlier round counts too. After a match, further answers may still follow in
    // the output.
    return Eventually([&] {
      program->Send(line);
      return program->WaitForOutput(text, std::chrono::seconds(1));
    });
  }
  // What orrendel status prints of the program's state.
  std::string Status() {
    // Runs the program a second time as a short command beside the one under test. Wait also reads
    // the pipes to their end, so the returned text is complete.
    ProgramSession status({"status"});
    EXPECT_EQ(status.Wait(std::chrono::seconds(30)), 0) << status.Error();
    return status.Output();
  }
  // The signals the portal sent before have been taken once the console shows this trigger.
  void Barrier(const std::string& trigger) {
    // Works because D-Bus delivers the messages of one sender in order: when this change shows,
    // earlier signals have been handled. Each call in a test needs a new trigger text, or the
    // state left by the previous call would satisfy it at once. Port 4 is given up to this, so a
    // test that uses it should look at other ports.
    portal->ChangeTrigger("switch-to-computer-4", trigger);
    ASSERT_TRUE(Shows("hotkey", "port 4: " + trigger + " (working: bound by the desktop)\n")) << program->Output();
  }

  // Declared in the order of need: the portal connects to the bus, and the program uses both.
  // Destruction runs the other way round, as TearDown does.
  std::unique_ptr<SessionBus> bus;
  std::unique_ptr<FakePortal> portal;
  std::optional<ProgramSession> program;
};

TEST_F(PortalSession, WaylandBindsOneShortcutPerHotKeyInASessionOfItsOwn) {
  ASSERT_NO_FATAL_FAILURE(StartBound());
  const std::vector<PortalBind> binds = portal->Binds();
  // Comparing with a one-element list checks two things at once: a single session was created, and
  // it is the one that was bound.
  ASSERT_EQ(portal->Sessions(), std::vector<std::string>{binds[0].session});
  // The triggers go out in the portal's spelling, CTRL+ALT+1, while the console's own name for the
  // same key is Ctrl+Alt+1. The spelling in later output thus tells which side a text came from.
  EXPECT_EQ(binds[0].shortcuts, (std::vector<PortalShortcut>{
                                    {"switch-to-computer-1", "Switch to Computer 1", "CTRL+ALT+1"},
                                    {"switch-to-computer-2", "Switch to Computer 2", "CTRL+ALT+2"},
                                    {"switch-to-computer-3", "Switch to Computer 3", "CTRL+ALT+3"},
                                    {"switch-to-computer-4", "Switch to Computer 4", "CTRL+ALT+4"},
                                }));
  // The desktop's own descriptions of the triggers it bound, then the one the person chose.
  EXPECT_TRUE(Shows("hotkey", "port 1: CTRL+ALT+1 (working: bound by the desktop)\n"
                              "port 2: CTRL+ALT+2 (working: bound by the desktop)\n"
                              "port 3: CTRL+ALT+3 (working: bound by the desktop)\n"
                              "port 4: CTRL+ALT+4 (working: bound by the desktop)\n"))
      << program->Output();
  // The new text is shown as the desktop gave it. It describes a key other than the requested
  // CTRL+ALT+2, and the program must not put its own setting in its place.
  portal->ChangeTrigger("switch-to-computer-2", "Super+F2");
  EXPECT_TRUE(Shows("hotkey", "port 2: Super+F2 (working: bound by the desktop)\n")) << program->Output();
  // The control interface tells the same, to orrendel status.
  const std::string status = Status();
  EXPECT_NE(status.find("Hot key for port 1: CTRL+ALT+1 (working: bound by the desktop)\n"
                        "Hot key for port 2: Super+F2 (working: bound by the desktop)\n"), std::string::npos)
      << status;
  EXPECT_EQ(program->Error().find("global hot keys"), std::string::npos) << program->Error();
}

TEST_F(PortalSession, AnActivatedShortcutSwitchesThePortOncePerPress) {
  ASSERT_NO_FATAL_FAILURE(StartBound());
  portal->Activate("switch-to-computer-2");
  ASSERT_TRUE(program->WaitForOutput("Dock: pc2 (port 2)\n")) << program->Output();
  // Goes back to port 1 by a console press, which leaves the portal's shortcut for port 2 held. A
  // wrongly repeated switch would then show as port 2.
  ASSERT_TRUE(program->Ask("hotkey 1", "pressed Ctrl+Alt+1\n")) << program->Output();
  ASSERT_TRUE(program->Ask("switch", "  port: selected 1")) << program->Output();

  portal->Activate("switch-to-computer-2");  // the key is still held
  // That nothing happened cannot be waited for. The barrier proves that the repeated activation
  // has been handled before the port is read.
  ASSERT_NO_FATAL_FAILURE(Barrier("first"));
  EXPECT_TRUE(program->Ask("switch", "  port: selected 1")) << program->Output();

  // The release ends the press, so the next activation counts as a new one and selects port 2.
  portal->Deactivate("switch-to-computer-2");
  portal->Activate("switch-to-computer-2");
  ASSERT_NO_FATAL_FAILURE(Barrier("second"));
  EXPECT_TRUE(program->Ask("switch", "  port: selected 2")) << program->Output();
}

TEST_F(PortalSession, OKAfterAKeyChangeBindsTheNewSetInANewSession) {
  ASSERT_NO_FATAL_FAILURE(StartBound());
  program->Send("menu Preferences");
  // This field holds the key for port 2: after the change below, the second shortcut asks for
  // CTRL+ALT+F5. The expected text also proves that the field has the focus before the key is
  // pressed.
  ASSERT_TRUE(program->Ask("focus HOTG 3", "text field HOTG 3: \"2\", focused\n")) << program->Output();
  // The pressed key replaces the content; the field reads "F5" and not "2F5".
  ASSERT_TRUE(program->Ask("press f5", "text field HOTG 3: \"F5\", focused\n")) << program->Output();
  ASSERT_TRUE(program->Ask("ok", "no window is shown\n")) << program->Output();

  // The second bind follows from OK, without a restart of the program.
  ASSERT_TRUE(Eventually([&] { return portal->Binds().size() == 2; })) << program->Error();
  const std::vector<std::string> sessions = portal->Sessions();
  const std::vector<PortalBind> binds = portal->Binds();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_NE(sessions[0], sessions[1]);
  EXPECT_EQ(binds[1].session, sessions[1]);
  // Waited for separately, since the closing of the old session may reach the portal after the new
  // bind. The exact list also proves that the new session stays open.
  EXPECT_TRUE(Eventually([&] { return portal->ClosedSessions() == std::vector<std::string>{sessions[0]}; }));
  ASSERT_EQ(binds[1].shortcuts.size(), 4u);
  EXPECT_EQ(binds[1].shortcuts[1], (PortalShortcut{"switch-to-computer-2", "Switch to Computer 2", "CTRL+ALT+F5"}));
  // The whole set is bound again, and keys that were not edited keep their triggers.
  EXPECT_EQ(binds[1].shortcuts[0].preferredTrigger, "CTRL+ALT+1");

  // The shortcut's id is unchanged although its key is new, and its activation in the new session
  // must still switch.
  portal->Activate("switch-to-computer-2");
  EXPECT_TRUE(program->WaitForOutput("Dock: pc2 (port 2)\n")) << program->Output();
}

// One way in which the desktop gives no hot keys. The name ends the test's name, so it must be
// unique and made of letters, digits or underscores; why is the reason expected in parentheses.
struct Unavailable {
  const char* name;
  std::optional<FakePortal::Offer> offer;  // none: no portal on the bus
  guint32 bindResponse;
  const char* why;
};

class NoGlobalShortcuts : public PortalSession, public testing::WithParamInterface<Unavailable> {};

TEST_P(NoGlobalShortcuts, SaysSoInOneLineAndEverythingElseWorks) {
  const Unavailable& kind = GetParam();
  // Without an offer no FakePortal is made, so nobody owns the portal's name on the bus. The
  // bindResponse is unused then.
  if (kind.offer) {
    ASSERT_NO_FATAL_FAILURE(Serve(*kind.offer, kind.bindResponse));
  }
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(program->WaitForError(UnavailableLine(kind.why))) << program->Error();
  EXPECT_TRUE(program->Ask("hotkey 2", "pressed Ctrl+Alt+2\n")) << program->Output();
  EXPECT_TRUE(program->WaitForOutput("Dock: pc2 (port 2)\n")) << program->Output();
  // Registered, pressable through the console, but never shown as if the desktop gave it.
  EXPECT_TRUE(program->Ask("hotkey", "port 2: Ctrl+Alt+2 (not working in this session: the desktop's shortcuts stand "
                                     "for the hot keys, and none runs \"orrendel switch 2\"; \"orrendel shortcuts "
                                     "install\" adds GNOME's)\n"))
      << program->Output();
  EXPECT_NE(Status().find("Hot key for port 1: Ctrl+Alt+1 (not working in this session"), std::string::npos);
  const std::string errors = program->Error();
  // The first and the last occurrence coincide when there is just one; the wait above already
  // proved that there is at least one. The short phrase also catches a second message in other
  // words.
  EXPECT_EQ(errors.find("global hot keys"), errors.rfind("global hot keys")) << "said once:\n" << errors;
}

// The last two cases differ in the response code alone: 1 must be reported as a refusal, 2 as a
// bind that brought no shortcuts.
INSTANTIATE_TEST_SUITE_P(
    Portal, NoGlobalShortcuts,
    testing::Values(Unavailable{"NoPortal", std::nullopt, 0, "no desktop portal answers"},
                    Unavailable{"NoGlobalShortcuts", FakePortal::kNoGlobalShortcuts, 0,
                                "the desktop portal has no GlobalShortcuts"},
                    Unavailable{"BindRefused", FakePortal::kGlobalShortcuts, 1, "the desktop's shortcuts were refused"},
                    Unavailable{"BindFailed", FakePortal::kGlobalShortcuts, 2, "the desktop portal bound no shortcuts"}),
    [](const testing::TestParamInfo<Unavailable>& info) { return std::string(info.param.name); });

TEST_F(PortalSession, AnX11SessionAsksNoPortal) {
  unsetenv("WAYLAND_DISPLAY");
  setenv("XDG_SESSION_TYPE", "x11", 1);
  // The portal is there and able to bind, so the empty session list below comes from the kind of
  // session and not from a missing portal.
  ASSERT_NO_FATAL_FAILURE(Serve(FakePortal::kGlobalShortcuts));
  ASSERT_NO_FATAL_FAILURE(Start());
  EXPECT_TRUE(program->Ask("hotkey 2", "pressed Ctrl+Alt+2\n")) << program->Output();
  EXPECT_TRUE(program->WaitForOutput("Dock: pc2 (port 2)\n")) << program->Output();
  EXPECT_TRUE(portal->Sessions().empty());
  EXPECT_EQ(program->Error().find("global hot keys"), std::string::npos) << program->Error();
}

// Either variable is enough: the other tests set WAYLAND_DISPLAY alone, this one XDG_SESSION_TYPE
// alone.
TEST_F(PortalSession, XdgSessionTypeWaylandAloneMakesItAWaylandSession) {
  unsetenv("WAYLAND_DISPLAY");
  setenv("XDG_SESSION_TYPE", "wayland", 1);
  ASSERT_NO_FATAL_FAILURE(StartBound());
  EXPECT_EQ(portal->Binds()[0].shortcuts.size(), 4u);
}

// A bind's answer that comes after a newer bind began: the session made for the older set of
// keys is closed, the newer one is bound.
TEST_F(PortalSession, ASessionMadeForASupersededSetOfKeysIsClosed) {
  ASSERT_NO_FATAL_FAILURE(Serve(FakePortal::kGlobalShortcuts));
  // Has to come before Start, because the program asks for its first session while starting. The
  // portal records that request but keeps the answer back, so the key change below overtakes it.
  portal->HoldSessionAnswers();
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Eventually([&] { return portal->Sessions().size() == 1; })) << program->Error();
  program->Send("menu Preferences");
  ASSERT_TRUE(program->Ask("focus HOTG 3", "text field HOTG 3: \"2\", focused\n")) << program->Output();
  ASSERT_TRUE(program->Ask("press f5", "text field HOTG 3: \"F5\", focused\n")) << program->Output();
  ASSERT_TRUE(program->Ask("ok", "no window is shown\n")) << program->Output();
  ASSERT_TRUE(Eventually([&] { return portal->Sessions().size() == 2; })) << program->Error();

  portal->ReleaseSessionAnswers();
  // The sessions stand in the order they were asked for: sessions[0] belongs to the keys with "2",
  // sessions[1] to those with F5.
  const std::vector<std::string> sessions = portal->Sessions();
  ASSERT_TRUE(Eventually([&] { return portal->ClosedSessions() == std::vector<std::string>{sessions[0]}; }))
      << program->Error();
  // One bind for two sessions: the older one was closed without its keys being bound.
  ASSERT_TRUE(Eventually([&] { return portal->Binds().size() == 1; })) << program->Error();
  EXPECT_EQ(portal->Binds()[0].session, sessions[1]);
  EXPECT_EQ(portal->Binds()[0].shortcuts[1].preferredTrigger, "CTRL+ALT+F5");
}

// Whoever owns the portal's name may send signals of other shapes: each is ignored (the first
// of a kind with a line), and the hot keys work on.
struct Misshapen {
  const char* name;
  const char* signal;
  // A function, since the session's path is known only when the test runs, and so that each of the
  // two signals gets a newly built variant.
  GVariant* (*parameters)(const std::string& session);
};

class MisshapenSignal : public PortalSession, public testing::WithParamInterface<Misshapen> {};

TEST_P(MisshapenSignal, IsIgnoredAndTheHotKeysWorkOn) {
  ASSERT_NO_FATAL_FAILURE(StartBound());
  ASSERT_NO_FATAL_FAILURE(Barrier("first"));
  const Misshapen& kind = GetParam();
  portal->Emit(kind.signal, kind.parameters(portal->Binds()[0].session));
  portal->Emit(kind.signal, kind.parameters(portal->Binds()[0].session));
  // Shows that both bad signals have been handled, and that a well-formed ShortcutsChanged is
  // still taken after them.
  ASSERT_NO_FATAL_FAILURE(Barrier("second"));
  // Also catches a bad Activated that was taken as a press of this shortcut: the key would count
  // as held, and this activation would switch nothing.
  portal->Activate("switch-to-computer-2");
  EXPECT_TRUE(program->WaitForOutput("Dock: pc2 (port 2)\n")) << program->Output();
  const std::string errors = program->Error();
  // The text stops after the signal's name, so one prefix serves every case, whatever details
  // follow. The signal was sent twice and must be reported once.
  const std::string ignored = std::string("Orrendel: ignored a org.freedesktop.portal.GlobalShortcuts.") + kind.signal;
  EXPECT_NE(errors.find(ignored), std::string::npos) << errors;
  EXPECT_EQ(errors.find(ignored), errors.rfind(ignored)) << "said once:\n" << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Portal, MisshapenSignal,
    testing::Values(
        Misshapen{"SessionNotAnObjectPath", "Activated",
                  [](const std::string& session) {
                    // The session is sent as a string (s) where an object path (o) belongs; the
                    // other types are right. The zero is a guint64 because g_variant_new reads 64
                    // bits for t from its variable arguments. The empty array needs its element
                    // type named, as there is no element to take it from.
                    return g_variant_new("(sst@a{sv})", session.c_str(), "switch-to-computer-2", guint64{0},
                                         g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
                  }},
        Misshapen{"IdNotAString", "Activated",
                  [](const std::string& session) {
                    // Here the session is right and the shortcut's id is a number (u) instead of a
                    // string.
                    return g_variant_new("(out@a{sv})", session.c_str(), 2u, guint64{0},
                                         g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
                  }},
        Misshapen{"TooFewArguments", "Activated",
                  [](const std::string& session) { return g_variant_new("(o)", session.c_str()); }},
        Misshapen{"DeactivatedWithTooFewArguments", "Deactivated",
                  [](const std::string& session) { return g_variant_new("(o)", session.c_str()); }},
        Misshapen{"ShortcutsNotAnArray", "ShortcutsChanged",
                  [](const std::string& session) { return g_variant_new("(os)", session.c_str(), "CTRL+ALT+9"); }},
        Misshapen{"ShortcutsChangedWithTooFewArguments", "ShortcutsChanged",
                  [](const std::string& session) { return g_variant_new("(o)", session.c_str()); }}),
    [](const testing::TestParamInfo<Misshapen>& info) { return std::string(info.param.name); });

// CreateSession's Response of another shape, or without a session handle that is an object path.
struct MisshapenAnswer {
  const char* name;
  GVariant* (*answer)(const std::string& session);
  // Searched for within the error output, so it may be just the beginning of a line.
  const char* said;  // the line in the log
};

class MisshapenSessionAnswer : public PortalSession, public testing::WithParamInterface<MisshapenAnswer> {};

TEST_P(MisshapenSessionAnswer, MakesNoSessionAndTheHotKeysWorkOn) {
  ASSERT_NO_FATAL_FAILURE(Serve(FakePortal::kGlobalShortcuts));
  // Set before Start, as the session is requested during the program's start.
  portal->AnswerSessionsWith(GetParam().answer);
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(program->WaitForError(GetParam().said)) << program->Error();
  EXPECT_TRUE(program->Ask("hotkey 2", "pressed Ctrl+Alt+2\n")) << program->Output();
  EXPECT_TRUE(program->WaitForOutput("Dock: pc2 (port 2)\n")) << program->Output();
  // Without a session there is nothing to bind in, so no bind request may reach the portal.
  EXPECT_TRUE(portal->Binds().empty());
}

// The two cases end differently. A Response of the right type with an unusable handle is reported
// as hot keys not available; one of the wrong type is not taken as a Response, and its types are
// named in the log.
INSTANTIATE_TEST_SUITE_P(
    Portal, MisshapenSessionAnswer,
    testing::Values(
        MisshapenAnswer{"HandleNotAnObjectPath",
                        [](const std::string&) {
                          // The type (ua{sv}) is right and the code 0 reports success. Only the
                          // handle's text is wrong, as an object path starts with a slash, so a
                          // check of types alone would let it through.
                          return g_variant_new_parsed("(uint32 0, {'session_handle': <'not a path'>})");
                        },
                        "Orrendel: global hot keys are not available in this session (the desktop portal made no "
                        "shortcuts session)"},
        MisshapenAnswer{"NotAResponse", [](const std::string& session) { return g_variant_new("(s)", session.c_str()); },
                        "Orrendel: ignored a org.freedesktop.portal.Request.Response signal of the parameters (s) "
                        "(not (ua{sv}))"}),
    [](const testing::TestParamInfo<MisshapenAnswer>& info) { return std::string(info.param.name); });

// The portal's texts reach the console, the command line and the log with their control
// characters escaped: an escape sequence neither changes the terminal nor starts a line.
TEST_F(PortalSession, TheDesktopsTriggerDescriptionsAreShownEscaped) {
  ASSERT_NO_FATAL_FAILURE(StartBound());
  // ESC [2J clears a terminal, and the newline would let the rest pass for a line of the program's
  // own. Each control byte must come out as four plain characters: the newline, byte 0x0a, as
  // \x0a.
  portal->ChangeTrigger("switch-to-computer-2", "\x1b[2J\nOrrendel: forged");
  EXPECT_TRUE(Shows("hotkey", "port 2: \\x1b[2J\\x0aOrrendel: forged (working: bound by the desktop)\n"))
      << program->Output();
  const std::string status = Status();
  EXPECT_NE(status.find("Hot key for port 2: \\x1b[2J\\x0aOrrendel: forged (working: bound by the desktop)\n"),
            std::string::npos)
      << status;
}

TEST_F(PortalSession, ThePortalsErrorMessageIsSaidEscaped) {
  ASSERT_NO_FATAL_FAILURE(Serve(FakePortal::kGlobalShortcuts));
  portal->FailBindsWith("refused\x1b[2J\nOrrendel: forged");
  ASSERT_NO_FATAL_FAILURE(Start());
  // The expected line ends in its single newline, so the portal's message must stay within one
  // line.
  EXPECT_TRUE(program->WaitForError(UnavailableLine("the desktop portal answered: refused\\x1b[2J\\x0aOrrendel: forged")))
      << program->Error();
}

// The session bus ends under the program: it says so once and works on with the console.
TEST_F(PortalSession, ASessionBusThatGoesAwayIsSaidOnceAndTheRestWorksOn) {
  ASSERT_NO_FATAL_FAILURE(StartBound());
  // From here on the portal cannot reach the program either; the remaining steps go through the
  // console, which uses pipes and not the bus.
  bus->Kill();
  const std::string gone =
      "Orrendel: the session bus went away; the D-Bus interface, the orrendel commands, the desktop portal's hot "
      "keys and the notifications are not served from now on.\n";
  ASSERT_TRUE(program->WaitForError(gone)) << program->Error();
  ASSERT_TRUE(program->Ask("hotkey 2", "pressed Ctrl+Alt+2\n")) << program->Output() << program->Error();
  EXPECT_TRUE(program->WaitForOutput("Dock: pc2 (port 2)\n")) << program->Output();
  // A new set of hot keys, which no portal can bind now.
  program->Send("menu Preferences");
  ASSERT_TRUE(program->Ask("focus HOTG 3", "text field HOTG 3: \"2\", focused\n")) << program->Output();
  ASSERT_TRUE(program->Ask("press f5", "text field HOTG 3: \"F5\", focused\n")) << program->Output();
  ASSERT_TRUE(program->Ask("ok", "no window is shown\n")) << program->Output();
  // A press after OK proves that the program took the new keys and still switches, though there is
  // no bus to bind them on.
  ASSERT_TRUE(program->Ask("hotkey 1", "pressed Ctrl+Alt+1\n")) << program->Output() << program->Error();
  EXPECT_TRUE(program->WaitForOutput("Dock: pc1 (port 1)\n")) << program->Output();
  // Read after the key change, so a repeated message caused by the new set would be found as well.
  const std::string errors = program->Error();
  EXPECT_EQ(errors.find(gone), errors.rfind(gone)) << "said once:\n" << errors;
  EXPECT_EQ(errors.find("took over the name"), std::string::npos) << "a bus that closed took no name away:\n" << errors;
}

}  // namespace
