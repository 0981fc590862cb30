// The login session followed through logind: the built program with the console, on a system
// bus of the test's own where python3-dbusmock's logind template keeps the sessions.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SessionBus.h"
#include "Eventually.h"
#include "FakeLogind.h"
#include "ProgramSession.h"

namespace {

constexpr char kSessionId[] = "c7";

class LoginSession : public testing::Test {
 protected:
  void SetUp() override {
    if (!BusDaemon::Installed()) GTEST_SKIP() << "skipped: dbus-daemon is not installed";
    if (!FakeLogind::Installed()) GTEST_SKIP() << "skipped: python3-dbusmock is not installed";
    bus = std::make_unique<SystemBus>();
    ASSERT_FALSE(bus->Address().empty()) << bus->Problem();
    // The template has no GetSessionByPID: the program finds its session by its id.
    setenv("XDG_SESSION_ID", kSessionId, 1);
  }
  void TearDown() override {
    if (program) {
      program->Send("quit");
      EXPECT_EQ(program->Wait(), 0) << program->Error();
    }
    program.reset();
    logind.reset();
    bus.reset();
    unsetenv("XDG_SESSION_ID");
  }

  void Serve(bool active) {
    logind = std::make_unique<FakeLogind>(bus->Address());
    ASSERT_TRUE(logind->Serving()) << logind->Problem();
    ASSERT_TRUE(logind->AddSession(kSessionId, active));
  }
  void Start() { program.emplace(std::vector<std::string>{"--switch", "hid:4", "--front-end", "console"}); }
  bool SessionShows(const std::string& state) {
    return Eventually([&] {
      program->Send("session");
      return program->WaitForOutput("the login session is " + state + "\n", std::chrono::seconds(1));
    });
  }
  // Once the program shows a change of the session, it follows it.
  void Followed() {
    ASSERT_TRUE(logind->SetActive(kSessionId, false));
    ASSERT_TRUE(SessionShows("switched out")) << program->Output();
    ASSERT_TRUE(logind->SetActive(kSessionId, true));
    ASSERT_TRUE(SessionShows("active")) << program->Output();
  }
  // No Dock line in a while: longer than a poll period and the wait before a status read.
  bool DockStaysStill() {
    const size_t before = program->Output().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    program->Ask("session", "the login session is");  // takes in what came meanwhile
    return program->Output().find("Dock:", before) == std::string::npos;
  }

  std::unique_ptr<SystemBus> bus;
  std::unique_ptr<FakeLogind> logind;
  std::optional<ProgramSession> program;
};

TEST_F(LoginSession, WhileInactiveASwitchPluggedInWaitsAndOpensWhenItIsActiveAgain) {
  ASSERT_NO_FATAL_FAILURE(Serve(true));
  Start();
  ASSERT_TRUE(program->WaitForOutput("Dock: pc1 (port 1)\n")) << program->Output() << program->Error();
  ASSERT_TRUE(program->Ask("unplug", "switch: hid, 4 ports, unplugged\n")) << program->Output();
  ASSERT_TRUE(program->WaitForOutput("Dock: default\n")) << program->Output();

  ASSERT_TRUE(logind->SetActive(kSessionId, false));
  ASSERT_TRUE(SessionShows("switched out")) << program->Output();
  ASSERT_TRUE(program->Ask("plug", "switch: hid, 4 ports, plugged in\n")) << program->Output();
  EXPECT_TRUE(DockStaysStill()) << "the switch was opened while the session was out:\n" << program->Output();

  ASSERT_TRUE(logind->SetActive(kSessionId, true));
  EXPECT_TRUE(program->WaitForOutput("Dock: pc1 (port 1)\n")) << program->Output();
  EXPECT_TRUE(SessionShows("active"));
}

// The switch changes port meanwhile (a hot key still reaches it): no status read sees it
// until the session is active again.
TEST_F(LoginSession, StartingInAnInactiveSessionSwitchesOutAtOnceAndReadsNoStatus) {
  ASSERT_NO_FATAL_FAILURE(Serve(false));
  Start();
  ASSERT_TRUE(SessionShows("switched out")) << program->Output();
  ASSERT_TRUE(program->Ask("hotkey 2", "pressed Ctrl+Alt+2\n")) << program->Output();
  ASSERT_TRUE(program->Ask("switch", "  port: selected 2")) << program->Output();
  EXPECT_TRUE(DockStaysStill()) << "a status read reached the switch:\n" << program->Output();

  ASSERT_TRUE(logind->SetActive(kSessionId, true));
  EXPECT_TRUE(SessionShows("active")) << program->Output();
  EXPECT_TRUE(program->WaitForOutput("Dock: pc2 (port 2)\n")) << program->Output();
}

TEST_F(LoginSession, WithoutLogindNothingChanges) {
  Start();  // a system bus where no one serves logind
  ASSERT_TRUE(program->WaitForOutput("Dock: pc1 (port 1)\n")) << program->Output() << program->Error();
  EXPECT_TRUE(program->Ask("session", "the login session is active\n")) << program->Output();
  EXPECT_TRUE(program->Ask("hotkey 2", "pressed Ctrl+Alt+2\n")) << program->Output();
  EXPECT_TRUE(program->WaitForOutput("Dock: pc2 (port 2)\n")) << program->Output();
}

// Programs started in the user's systemd scope (under user@.service) are in no session's
// cgroup: logind names their session as the "auto" session, or as the user's display session.
struct SessionWay {
  const char* name;
  const char* path;
  const char* interface;
  const char* property;
  GVariant* (*value)();
};

class FoundSession : public LoginSession, public testing::WithParamInterface<SessionWay> {};

TEST_P(FoundSession, IsFollowedWithoutASessionIdInTheEnvironment) {
  unsetenv("XDG_SESSION_ID");
  ASSERT_NO_FATAL_FAILURE(Serve(true));
  const SessionWay& way = GetParam();
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&properties, "{sv}", way.property, way.value());
  ASSERT_TRUE(logind->AddObject(way.path, way.interface, g_variant_builder_end(&properties)));
  Start();
  ASSERT_TRUE(program->WaitForOutput("Dock: pc1 (port 1)\n")) << program->Output() << program->Error();
  ASSERT_NO_FATAL_FAILURE(Followed());
}

INSTANTIATE_TEST_SUITE_P(
    Logind, FoundSession,
    testing::Values(SessionWay{"AutoSession", "/org/freedesktop/login1/session/auto", "org.freedesktop.login1.Session",
                               "Id", [] { return g_variant_new_string(kSessionId); }},
                    SessionWay{"DisplaySessionOfTheUser", "/org/freedesktop/login1/user/self",
                               "org.freedesktop.login1.User", "Display",
                               [] {
                                 return g_variant_new("(so)", kSessionId, "/org/freedesktop/login1/session/c7");
                               }}),
    [](const testing::TestParamInfo<SessionWay>& info) { return std::string(info.param.name); });

// Whoever owns logind's name may send a PropertiesChanged of another shape: it is ignored, with
// one line, and the session is still followed.
TEST_F(LoginSession, APropertiesChangedOfAnotherShapeIsIgnoredWithOneLine) {
  ASSERT_NO_FATAL_FAILURE(Serve(true));
  Start();
  ASSERT_TRUE(program->WaitForOutput("Dock: pc1 (port 1)\n")) << program->Output() << program->Error();
  ASSERT_NO_FATAL_FAILURE(Followed());
  const std::string session = std::string("/org/freedesktop/login1/session/") + kSessionId;
  struct Shape {
    const char* signature;
    const char* arguments;  // av, in GVariant's text form
  };
  const Shape shapes[] = {
      {"sa{sv}", "[<'org.freedesktop.login1.Session'>, <{'Active': <false>}>]"},
      {"s", "[<'org.freedesktop.login1.Session'>]"},
  };
  for (const Shape& shape : shapes)
    ASSERT_TRUE(logind->EmitSignal(session, "org.freedesktop.DBus.Properties", "PropertiesChanged", shape.signature,
                                   g_variant_new_parsed(shape.arguments)));
  ASSERT_TRUE(program->WaitForError("Orrendel: ignored a org.freedesktop.DBus.Properties.PropertiesChanged signal of "
                                    "the parameters (sa{sv}) (not (sa{sv}as)) from "))
      << program->Error();
  EXPECT_TRUE(SessionShows("active")) << program->Output();
  ASSERT_TRUE(logind->SetActive(kSessionId, false));
  EXPECT_TRUE(SessionShows("switched out")) << program->Output();
  const std::string errors = program->Error();
  EXPECT_EQ(errors.find("ignored a"), errors.rfind("ignored a")) << "said once:\n" << errors;
  EXPECT_EQ(errors.find("CRITICAL"), std::string::npos) << errors;
}

// A restart of dbus: the program carries on, and follows the session again once logind is back.
TEST_F(LoginSession, ASystemBusThatGoesAwayAndComesBackIsFollowedAgain) {
  ASSERT_NO_FATAL_FAILURE(Serve(true));
  Start();
  ASSERT_TRUE(program->WaitForOutput("Dock: pc1 (port 1)\n")) << program->Output() << program->Error();
  ASSERT_NO_FATAL_FAILURE(Followed());

  bus->Kill();
  ASSERT_TRUE(program->WaitForError(
      "Orrendel: the system bus went away; the login session is followed again once it is back.\n"))
      << program->Error();
  ASSERT_TRUE(program->Ask("hotkey 2", "pressed Ctrl+Alt+2\n")) << program->Output() << program->Error();
  EXPECT_TRUE(program->WaitForOutput("Dock: pc2 (port 2)\n")) << program->Output();

  logind.reset();
  ASSERT_TRUE(bus->Restart()) << bus->Problem();
  ASSERT_NO_FATAL_FAILURE(Serve(false));  // meanwhile another user switched in
  ASSERT_TRUE(program->WaitForError("Orrendel: the system bus is back; the login session is followed again.\n"))
      << program->Error();
  EXPECT_TRUE(SessionShows("switched out")) << program->Output();
}

}  // namespace
