/*
 * Starts weston in a runtime folder made for it, waits for its socket file to appear, and then
 * points this process's environment at it. pid is set only once the socket is there, and it tells
 * the destructor whether there is a server to stop and an environment to undo; the folder is
 * removed in either case. Screenshot runs a second program as a client of that server and collects
 * the file it leaves.
 */
#include "WestonServer.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Eventually.h"
#include "QuietProcess.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kWeston = "/usr/bin/weston";
constexpr const char* kSocket = "orrendel-test-wayland";

}  // namespace

bool WestonServer::Installed() { return access(kWeston, X_OK) == 0; }

WestonServer::WestonServer() {
  char pattern[] = "/tmp/orrendel-wayland-XXXXXX";
  if (!mkdtemp(pattern)) {
    problem = "no runtime folder for weston";
    return;
  }
  folder = pattern;
  chmod(folder.c_str(), 0700);  // as weston requires of XDG_RUNTIME_DIR
  // --debug offers the screenshooter protocol.
  const pid_t child = StartQuietly({kWeston, "--backend=headless-backend.so", "--use-pixman", "--debug",
                                    std::string("--socket=") + kSocket, "--width=1024", "--height=768",
                                    "--idle-time=0"},
                                   [&] { setenv("XDG_RUNTIME_DIR", folder.c_str(), 1); });
  if (!Eventually([&] { return fs::exists(folder + "/" + kSocket); })) {
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    problem = "weston did not open its socket in " + folder;
    return;
  }
  pid = child;
  // An empty DISPLAY is a value too, so hadDisplay, not display.empty(), decides whether the
  // destructor puts one back.
  if (const char* before = std::getenv("DISPLAY")) {
    hadDisplay = true;
    display = before;
  }
  unsetenv("DISPLAY");
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  setenv("WAYLAND_DISPLAY", kSocket, 1);
}

GdkPixbuf* WestonServer::Screenshot() const {
  char pattern[] = "/tmp/orrendel-shot-XXXXXX";
  if (!mkdtemp(pattern)) return nullptr;
  const std::string shots = pattern;
  // The screenshooter saves into its working directory, so it runs in a new, empty folder:
  // whatever .png is there afterwards is the shot, and none leaves the result null.
  const pid_t child = StartQuietly({"/usr/bin/weston-screenshooter"}, [&] {
    if (chdir(shots.c_str()) != 0) _exit(126);
  });
  if (child > 0) waitpid(child, nullptr, 0);
  GdkPixbuf* shot = nullptr;
  for (const fs::directory_entry& file : fs::directory_iterator(shots))
    if (file.path().extension() == ".png") shot = gdk_pixbuf_new_from_file(file.path().c_str(), nullptr);
  fs::remove_all(shots);
  return shot;
}

WestonServer::~WestonServer() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XDG_RUNTIME_DIR");
    if (hadDisplay) setenv("DISPLAY", display.c_str(), 1);
  }
  if (!folder.empty()) fs::remove_all(folder);
}
