/*
 * Forks Xvfb and learns from a pipe which display it took. The constructor blocks until a whole
 * line or the end of the pipe arrives, so DISPLAY is set only when the server is ready.
 */
#include "XvfbServer.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";

}  // namespace

bool XvfbServer::Installed() { return access(kXvfb, X_OK) == 0; }

XvfbServer::XvfbServer(const char* screen) {
  int ready[2];
  // Both ends close on exec. dup2 gives a copy at 3 without that flag; an end already at 3 needs
  // it cleared.
  if (pipe2(ready, O_CLOEXEC) != 0) {
    problem = "no pipe for Xvfb";
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test killed half way takes its server with it
    // -displayfd writes the display number to descriptor 3 once the server takes connections.
    if (ready[1] == 3)
      fcntl(3, F_SETFD, 0);
    else
      dup2(ready[1], 3);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execl(kXvfb, "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen, nullptr);
    _exit(127);
  }
  // With this copy open, the read below would never end if Xvfb exited without writing.
  close(ready[1]);
  std::string number;
  char c = 0;
  while (child > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  if (child < 0 || number.empty()) {
    if (child > 0) waitpid(child, nullptr, 0);
    problem = "Xvfb did not start";
    return;
  }
  pid = child;
  name = ":" + number;
  setenv("DISPLAY", name.c_str(), 1);
}

XvfbServer::~XvfbServer() {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  unsetenv("DISPLAY");
}
