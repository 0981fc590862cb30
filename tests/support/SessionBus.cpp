#include "SessionBus.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Eventually.h"
#include "QuietProcess.h"

namespace fs = std::filesystem;

namespace {

// Before any test runs: the desktop's session bus and Wayland session, if the tests run inside
// one, are not theirs.
const bool kOffTheDesktopsBus = [] {
  for (const char* variable : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
    unsetenv(variable);
  return true;
}();

}  // namespace

bool BusDaemon::Installed() { return access("/usr/bin/dbus-daemon", X_OK) == 0; }

BusDaemon::BusDaemon(Kind kind)
    : variable(kind == kSession ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS"), kind(kind) {
  char pattern[] = "/tmp/orrendel-bus-XXXXXX";
  folder = mkdtemp(pattern);
  if (!Launch()) return;
  address = "unix:path=" + folder + "/bus";
  setenv(variable, address.c_str(), 1);
}

// Everyone on it may own any name and talk to anyone: the test's processes are all its own.
bool BusDaemon::Launch() {
  const std::string socket = folder + "/bus", config = folder + "/bus.conf";
  fs::remove(socket);
  std::ofstream(config) << "<busconfig><type>" << (kind == kSession ? "session" : "system")
                        << "</type><listen>unix:path=" << socket
                        << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>\n";
  // What it says of the machine's limits is not the test's business.
  pid = StartQuietly({"/usr/bin/dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile"});
  if (!Eventually([&] { return fs::exists(socket); })) {
    problem = "dbus-daemon did not open " + socket;
    return false;
  }
  return true;
}

void BusDaemon::Kill() {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

bool BusDaemon::Restart() {
  Kill();
  return Launch();
}

BusDaemon::~BusDaemon() {
  unsetenv(variable);
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  fs::remove_all(folder);
}
