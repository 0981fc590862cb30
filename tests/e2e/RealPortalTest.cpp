// The hot keys of a Wayland session through Debian's own desktop portal: the built program with
// the console, xdg-desktop-portal between it and a shortcuts backend the test plays, all on a
// session bus of the test's own. The handles, the tokens and the signals' way to the program
// are the real portal's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "BusPeer.h"
#include "Eventually.h"
#include "PortalFrontend.h"
#include "ProgramSession.h"
#include "SessionBus.h"
#include "ShortcutsBackend.h"

namespace {

// The portal's own object; the Request and Session handles that Handle() builds lie beneath it.
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";

// The handle of a caller's Request or Session object ("request", "session") of that token.
std::string Handle(const std::string& kind, const std::string& senderPart, int token) {
  // Handle("request", "1_7", 3) gives "/org/freedesktop/portal/desktop/request/1_7/orrendel_3".
  // The tests compare the whole string, so the numbers also pin the order in which the program
  // uses up its tokens.
  return std::string(kPortalPath) + "/" + kind + "/" + senderPart + "/orrendel_" + std::to_string(token);
}

// The sender part of a handle the portal made.
std::string SenderPartOf(const std::string& handle) {
  // In ".../request/1_7/orrendel_1" `last` is the slash before the token and `before` the one in
  // front of the sender, so "1_7" is returned. Searching from `last - 1` keeps the second search
  // from finding the same slash again. The handle needs at least two slashes.
  const size_t last = handle.rfind('/'), before = handle.rfind('/', last - 1);
  return handle.substr(before + 1, last - before - 1);
}

// A Wayland session as the launch options tell one (XDG_SESSION_TYPE alone, no compositor):
// the program runs there with a four-port HID switch and the console.
class RealPortal : public testing::Test {
 protected:
  void SetUp() override {
    // The skips come before anything is started. GoogleTest calls TearDown() after a skip too, so
    // TearDown() must cope with members that are still empty.
    if (!BusDaemon::Installed()) GTEST_SKIP() << "skipped: dbus-daemon is not installed";
    if (!PortalFrontend::Installed())
      GTEST_SKIP() << "skipped: Debian's desktop portal is not installed (" << PortalFrontend::kProgram
                   << ", package xdg-desktop-portal)";
    bus = std::make_unique<SessionBus>();
    ASSERT_FALSE(bus->Address().empty()) << bus->Problem();
    // This changes the test process's own environment, so it has to happen before Start() launches
    // the program from it.
    unsetenv("WAYLAND_DISPLAY");
    setenv("XDG_SESSION_TYPE", "wayland", 1);
  }
  void TearDown() override {
    // There is no program after a skip, or when Serve() failed before Start() was reached.
    if (program) {
      program->Send("quit");
      // An expectation rather than an assertion: a bad exit status must not keep the lines below
      // from taking everything down.
      EXPECT_EQ(program->Wait(), 0) << program->Error();
    }
    // The reverse of the starting order: the program goes while its portal still runs, the portal
    // before its backend, and the bus last, since the others are connected to it.
    program.reset();
    portal.reset();
    backend.reset();
    bus.reset();
    unsetenv("XDG_SESSION_TYPE");
  }

  // The backend first: the portal finds its implementation on the bus when it starts.
  void Serve(guint32 bindResponse = 0, std::map<std::string, std::string> assigned = {}) {
    // A `bindResponse` of 0 lets the bind succeed. `assigned` maps shortcut ids to the triggers
    // the backend reports; an id left out keeps the trigger the program preferred.
    backend = std::make_unique<ShortcutsBackend>(bus->Address(), bindResponse, std::move(assigned));
    // A failed assertion returns from this helper alone, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE(backend->Serving()) << "the backend's name on the bus";
    portal = std::make_unique<PortalFrontend>(bus->Address(), ShortcutsBackend::kName);
    ASSERT_TRUE(portal->Serving()) << "xdg-desktop-portal did not take its name on the bus";
  }
  void Start() {
    // Built in place, because a ProgramSession can be neither copied nor moved.
    program.emplace(std::vector<std::string>{"--switch", "hid:4", "--front-end", "console"});
    // Besides showing that the program is up, this wait moves the read position past the first
    // Dock line, so later waits see only newer output.
    ASSERT_TRUE(program->WaitForOutput("Dock: pc1 (port 1)\n")) << program->Output() << program->Error();
  }
  void StartBound(std::map<std::string, std::string> assigned = {}) {
    ASSERT_NO_FATAL_FAILURE(Serve(0, std::move(assigned)));
    ASSERT_NO_FATAL_FAILURE(Start());
    // This proves that the bind reached the backend, not that its answer is back in the program.
    // Tests that depend on the answer go on to poll with Shows().
    ASSERT_TRUE(Eventually([&] { return backend->Binds().size() == 1; })) << program->Error();
  }
  // Asks the console until it answers with the text (the portal's signals arrive meanwhile),
  // for as long as a single answer is waited for.
  bool Shows(const std::string& line, const std::string& text) {
    // Each round sends the line again and waits one second, so an answer that still shows the old
    // state just leads to another question. Use it only with commands that change nothing, such as
    // a bare "hotkey": "hotkey 1" would press the key in every round. Answers to earlier rounds
    // may still arrive after a match.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      program->Send(line);
      if (program->WaitForOutput(text, std::chrono::seconds(1))) return true;
    }
    return false;
  }
  // The signals the backend sent before have reached the program once the console shows this
  // trigger, which came the same way.
  void Barrier(const std::string& trigger) {
    // Each call in a test needs a trigger not used before, or the console would show it at once
    // and prove nothing. It overwrites the trigger of port 4, so that port must be bound.
    backend->ChangeTrigger("switch-to-computer-4", trigger);
    ASSERT_TRUE(Shows("hotkey", "port 4: " + trigger + " (working: bound by the desktop)\n")) << program->Output();
  }

  std::unique_ptr<SessionBus> bus;
  std::unique_ptr<ShortcutsBackend> backend;
  std::unique_ptr<PortalFrontend> portal;
  std::optional<ProgramSession> program;
};

TEST_F(RealPortal, TheBindReachesTheBackendWithOneShortcutPerHotKeyUnderThePortalsHandles) {
  ASSERT_NO_FATAL_FAILURE(StartBound());
  const std::vector<BackendSession> sessions = backend->Sessions();
  const std::vector<BackendBind> binds = backend->Binds();
  ASSERT_EQ(sessions.size(), 1u);
  // The program's handle tokens, under the part of the program's own connection.
  const std::string sender = SenderPartOf(sessions[0].request);
  // One process can hold several connections to the bus, so the sender only has to be among them.
  const std::vector<std::string> programs = SenderPartsOf(bus->Address(), program->Pid());
  EXPECT_NE(std::find(programs.begin(), programs.end(), sender), programs.end())
      << sender << " is not a connection of the program";
  // One counter serves all tokens: 1 for the request that creates the session, 2 for the session
  // itself, 3 for the bind request.
  EXPECT_EQ(sessions[0].request, Handle("request", sender, 1));
  EXPECT_EQ(sessions[0].session, Handle("session", sender, 2));
  EXPECT_EQ(binds[0].request, Handle("request", sender, 3));
  EXPECT_EQ(binds[0].session, sessions[0].session);
  EXPECT_EQ(binds[0].shortcuts, (std::vector<PortalShortcut>{
                                    {"switch-to-computer-1", "Switch to Computer 1", "CTRL+ALT+1"},
                                    {"switch-to-computer-2", "Switch to Computer 2", "CTRL+ALT+2"},
                                    {"switch-to-computer-3", "Switch to Computer 3", "CTRL+ALT+3"},
                                    {"switch-to-computer-4", "Switch to Computer 4", "CTRL+ALT+4"},
                                }));
  // These words begin the complaint that RealPortalRefusing waits for; a successful bind must not
  // print it.
  EXPECT_EQ(program->Error().find("global hot keys"), std::string::npos) << program->Error();
}

TEST_F(RealPortal, TheTriggersTheBackendAssignsReachStatusAndTheInterface) {
  // Ports 2 and 4 are left out on purpose: they must show the preferred triggers beside the
  // assigned ones.
  ASSERT_NO_FATAL_FAILURE(StartBound({{"switch-to-computer-1", "Super+1"}, {"switch-to-computer-3", "Super+F3"}}));
  // The four lines are one text, so their order and their being adjacent are checked too.
  EXPECT_TRUE(Shows("hotkey", "port 1: Super+1 (working: bound by the desktop)\n"
                              "port 2: CTRL+ALT+2 (working: bound by the desktop)\n"
                              "port 3: Super+F3 (working: bound by the desktop)\n"
                              "port 4: CTRL+ALT+4 (working: bound by the desktop)\n"))
      << program->Output();
  // A second process, given no switch of its own, has to report the triggers assigned to the
  // running one.
  ProgramSession status({"status"});
  EXPECT_EQ(status.Wait(std::chrono::seconds(30)), 0) << status.Error();
  EXPECT_NE(status.Output().find("Hot key for port 1: Super+1 (working: bound by the desktop)\n"
                                 "Hot key for port 2: CTRL+ALT+2 (working: bound by the desktop)\n"
                                 "Hot key for port 3: Super+F3 (working: bound by the desktop)\n"),
            std::string::npos)
      << status.Output();
  BusPeer peer;
  ASSERT_TRUE(peer.Connected());
  // In GVariant's text form only the first number of the array carries its type, hence the single
  // uint32.
  EXPECT_EQ(peer.Property("HotKeys"),
            "[(uint32 1, 'Super+1'), (2, 'CTRL+ALT+2'), (3, 'Super+F3'), (4, 'CTRL+ALT+4')]");

  // The person's own choice in the desktop's dialog comes as ShortcutsChanged.
  backend->ChangeTrigger("switch-to-computer-2", "Super+F2");
  EXPECT_TRUE(peer.WaitForChange("HotKeys",
                                 "[(uint32 1, 'Super+1'), (2, 'Super+F2'), (3, 'Super+F3'), (4, 'CTRL+ALT+4')]"))
      << peer.Property("HotKeys");
}

TEST_F(RealPortal, AnActivatedShortcutSwitchesThePortOncePerPress) {
  ASSERT_NO_FATAL_FAILURE(StartBound());
  // The shortcut selects port 2 and the console then goes back to port 1 without a release in
  // between, so the selected port tells below whether a repeated activation had an effect.
  backend->Activate("switch-to-computer-2");
  ASSERT_TRUE(program->WaitForOutput("Dock: pc2 (port 2)\n")) << program->Output();
  ASSERT_TRUE(program->Ask("switch", "  port: selected 2")) << program->Output();
  ASSERT_TRUE(program->Ask("hotkey 1", "pressed Ctrl+Alt+1\n")) << program->Output();
  ASSERT_TRUE(program->Ask("switch", "  port: selected 1")) << program->Output();

  backend->Activate("switch-to-computer-2");  // the key is still held
  // That nothing happens cannot be waited for. The barrier shows that the repeated activation has
  // already reached the program, so finding port 1 still selected means that it was ignored.
  ASSERT_NO_FATAL_FAILURE(Barrier("first"));
  EXPECT_TRUE(program->Ask("switch", "  port: selected 1")) << program->Output();

  // The release ends the press, so the next activation counts as a new one and selects port 2.
  backend->Deactivate("switch-to-computer-2");
  backend->Activate("switch-to-computer-2");
  ASSERT_NO_FATAL_FAILURE(Barrier("second"));
  EXPECT_TRUE(program->Ask("switch", "  port: selected 2")) << program->Output();
}

TEST_F(RealPortal, AKeyChangeClosesTheOldSessionAndBindsAnew) {
  ASSERT_NO_FATAL_FAILURE(StartBound());
  program->Send("menu Preferences");
  // HOTG 3 holds the key of port 2: its "2" becomes "F5" here, and the second shortcut of the new
  // bind changes with it.
  ASSERT_TRUE(program->Ask("focus HOTG 3", "text field HOTG 3: \"2\", focused\n")) << program->Output();
  ASSERT_TRUE(program->Ask("press f5", "text field HOTG 3: \"F5\", focused\n")) << program->Output();
  ASSERT_TRUE(program->Ask("ok", "no window is shown\n")) << program->Output();

  ASSERT_TRUE(Eventually([&] { return backend->Binds().size() == 2; })) << program->Error();
  const std::vector<BackendSession> sessions = backend->Sessions();
  const std::vector<BackendBind> binds = backend->Binds();
  ASSERT_EQ(sessions.size(), 2u);
  const std::string sender = SenderPartOf(sessions[0].request);
  // The numbering goes on from the first bind's 1 to 3 under the same sender, so a new session
  // never reuses an earlier handle.
  EXPECT_EQ(sessions[1].request, Handle("request", sender, 4));
  EXPECT_EQ(sessions[1].session, Handle("session", sender, 5));
  EXPECT_EQ(binds[1].request, Handle("request", sender, 6));
  EXPECT_EQ(binds[1].session, sessions[1].session);
  // Polled separately, because the old session's closing may reach the backend before or after the
  // second bind.
  EXPECT_TRUE(Eventually([&] { return backend->ClosedSessions() == std::vector<std::string>{sessions[0].session}; }))
      << "closed: " << backend->ClosedSessions().size();
  ASSERT_EQ(binds[1].shortcuts.size(), 4u);
  // Only the key was edited: the modifiers stay, and the next line checks that port 1 kept its
  // trigger.
  EXPECT_EQ(binds[1].shortcuts[1], (PortalShortcut{"switch-to-computer-2", "Switch to Computer 2", "CTRL+ALT+F5"}));
  EXPECT_EQ(binds[1].shortcuts[0].preferredTrigger, "CTRL+ALT+1");
  EXPECT_TRUE(Shows("hotkey", "port 2: CTRL+ALT+F5 (working: bound by the desktop)\n")) << program->Output();

  // The new trigger has been shown by now, so the program has the second bind's answer before this
  // press arrives.
  backend->Activate("switch-to-computer-2");
  EXPECT_TRUE(program->WaitForOutput("Dock: pc2 (port 2)\n")) << program->Output();
}

TEST_F(RealPortal, ASwitchOfTwoPortsInPlaceOfFourBindsItsTwoHotKeysAlone) {
  ASSERT_NO_FATAL_FAILURE(StartBound());
  ASSERT_TRUE(program->Ask("unplug", "switch: hid, 4 ports, unplugged\n")) << program->Output();
  ASSERT_TRUE(program->Ask("plug hid:2", "switch: hid, 2 ports, plugged in\n")) << program->Output();
  // The number of binds on the way is left open; what counts is that the latest one carries two
  // shortcuts. The list is copied once, so that its size and its last element belong together.
  ASSERT_TRUE(Eventually([&] {
    const std::vector<BackendBind> binds = backend->Binds();
    return binds.size() >= 2 && binds.back().shortcuts.size() == 2;
  })) << program->Error();
  EXPECT_EQ(backend->Binds().back().shortcuts,
            (std::vector<PortalShortcut>{{"switch-to-computer-1", "Switch to Computer 1", "CTRL+ALT+1"},
                                         {"switch-to-computer-2", "Switch to Computer 2", "CTRL+ALT+2"}}));
  // Every session but the one of the last bind is closed, in whatever order.
  EXPECT_TRUE(Eventually([&] {
    // With sessions A, B and C made, `before` becomes A and B, and exactly these must be closed.
    // Both lists are sorted because the closing order is not fixed. A session exists by now, so
    // pop_back() has something to remove.
    std::vector<std::string> before, closed = backend->ClosedSessions();
    for (const BackendSession& made : backend->Sessions()) before.push_back(made.session);
    before.pop_back();
    std::sort(before.begin(), before.end());
    std::sort(closed.begin(), closed.end());
    return closed == before;
  })) << "closed: " << backend->ClosedSessions().size() << " of " << backend->Sessions().size();
  EXPECT_EQ(backend->Sessions().back().session, backend->Binds().back().session);

  backend->Activate("switch-to-computer-2");
  EXPECT_TRUE(program->WaitForOutput("Dock: pc2 (port 2)\n")) << program->Output();
}

struct Refusal {
  const char* name;
  // The portal's response code: 0 is success, and the program words its reason differently for 1
  // and 2.
  guint32 bindResponse;
  const char* why;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Refusal;
// without it a parameter would be printed as raw bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class RealPortalRefusing : public RealPortal, public testing::WithParamInterface<Refusal> {};

TEST_P(RealPortalRefusing, SaysSoInOneLineAndEverythingElseWorks) {
  // StartBound() would not do here, as it always serves a successful bind.
  ASSERT_NO_FATAL_FAILURE(Serve(GetParam().bindResponse));
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(program->WaitForError(
      std::string("Orrendel: global hot keys are not available in this session (") + GetParam().why +
      "); bind a key to the command \"orrendel switch N\" (for example \"orrendel switch 2\") in the "
      "desktop's keyboard settings\n"))
      << program->Error();
  // Counted after the message has appeared: up to then the refused bind has not been tried again.
  EXPECT_EQ(backend->Binds().size(), 1u);
  // The console's own key press does not go through the portal and must still switch the port.
  EXPECT_TRUE(program->Ask("hotkey 2", "pressed Ctrl+Alt+2\n")) << program->Output();
  EXPECT_TRUE(program->WaitForOutput("Dock: pc2 (port 2)\n")) << program->Output();
  const std::string errors = program->Error();
  // The first and the last occurrence are the same only if there is one. The wait above has
  // already found it, so both cannot be npos.
  EXPECT_EQ(errors.find("global hot keys"), errors.rfind("global hot keys")) << "said once:\n" << errors;
}

INSTANTIATE_TEST_SUITE_P(Portal, RealPortalRefusing,
                         testing::Values(Refusal{"Refused", 1, "the desktop's shortcuts were refused"},
                                         Refusal{"Failed", 2, "the desktop portal bound no shortcuts"}),
                         [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
