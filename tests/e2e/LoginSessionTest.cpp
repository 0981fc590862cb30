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

}  // namespace
