/*
 * Forks, silences the child and then turns it into the program.
 */
#include "QuietProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

pid_t StartQuietly(const std::vector<std::string>& arguments, const std::function<void()>& prepare) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // This setting survives execv, so the program still gets SIGTERM when its parent dies.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    if (prepare) prepare();
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and buffers copied from the
    // parent.
    _exit(127);
  }
  return child;
}
