// An X server of the test's own: Xvfb on a display number it picks itself, started with the
// test and stopped with it. DISPLAY names it while it runs.
#pragma once

#include <sys/types.h>

#include <string>

class XvfbServer {
 public:
  // Starts the server with one screen of that size and depth, and waits until it takes connections.
  explicit XvfbServer(const char* screen = "1024x768x24");
  ~XvfbServer();  // stops it
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  static bool Installed();
  bool Running() const { return pid > 0; }
  const std::string& Name() const { return name; }  // ":N"
  const std::string& Problem() const { return problem; }  // why it is not running

 private:
  pid_t pid = -1;
  std::string name, problem;
};

// The start of a test that needs an X server: skips when Xvfb is not installed, fails when it
// is and does not start.
#define START_XVFB(server)                                                          \
  if (!XvfbServer::Installed()) GTEST_SKIP() << "skipped: Xvfb is not installed"; \
  XvfbServer server;                                                                \
  ASSERT_TRUE(server.Running()) << server.Problem()
// The same in a fixture's SetUp, for a server held in a std::unique_ptr<XvfbServer>.
#define START_XVFB_IN_FIXTURE(server)                                               \
  if (!XvfbServer::Installed()) GTEST_SKIP() << "skipped: Xvfb is not installed"; \
  server = std::make_unique<XvfbServer>();                                          \
  ASSERT_TRUE(server->Running()) << server->Problem()
