#include "SessionBus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "Eventually.h"

namespace fs = std::filesystem;

namespace {

// Before any test runs: the desktop's session bus, if the tests run inside one, is not theirs.
const bool kOffTheDesktopsBus = [] {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("XDG_RUNTIME_DIR");
  return true;
}();

}  // namespace

bool SessionBus::Installed() { return access("/usr/bin/dbus-daemon", X_OK) == 0; }

SessionBus::SessionBus() {
  char pattern[] = "/tmp/orrendel-bus-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const std::string socket = folder + "/bus";
  const std::string listen = "--address=unix:path=" + socket;
  pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // What it says of the machine's limits is not the test's business.
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", listen.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  if (!Eventually([&] { return fs::exists(socket); })) {
    problem = "dbus-daemon did not open " + socket;
    return;
  }
  address = "unix:path=" + socket;
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

SessionBus::~SessionBus() {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  if (!address.empty()) fs::remove_all(fs::path(address.substr(std::string("unix:path=").size())).parent_path());
}

