// A Wayland compositor of the test's own: weston on its headless backend, with a runtime folder
// and a socket of its own, started with the test and stopped with it. While it runs,
// XDG_RUNTIME_DIR and WAYLAND_DISPLAY name it and DISPLAY is unset, so GTK finds only it.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/types.h>

#include <string>

class WestonServer {
 public:
  WestonServer();   // starts the compositor and waits until its socket takes connections
  ~WestonServer();  // stops it and restores the environment
  WestonServer(const WestonServer&) = delete;
  WestonServer& operator=(const WestonServer&) = delete;

  static bool Installed();
  bool Running() const { return pid > 0; }
  const std::string& RuntimeFolder() const { return folder; }
  const std::string& Problem() const { return problem; }
  // What the compositor's output shows now (a new reference), null when it cannot be taken.
  GdkPixbuf* Screenshot() const;

 private:
  pid_t pid = -1;
  std::string folder, problem, display;  // display: DISPLAY before, restored at the end
  bool hadDisplay = false;
};

// The start of a test that needs a Wayland compositor: skips when weston is not installed,
// fails when it is and does not start.
#define START_WESTON_IN_FIXTURE(server)                                                 \
  if (!WestonServer::Installed()) GTEST_SKIP() << "skipped: weston is not installed"; \
  server = std::make_unique<WestonServer>();                                            \
  ASSERT_TRUE(server->Running()) << server->Problem()
