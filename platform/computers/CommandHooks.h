// The commands of the computers' file, run once the switch has settled on a port: the port's
// own, then the one for any port, each an argument list started without a shell (a person who
// wants one writes sh -c '...'), with ORRENDEL_PORT, ORRENDEL_PREVIOUS_PORT, ORRENDEL_PORT_NAME
// and ORRENDEL_SOURCE in its environment, standard input from /dev/null, its output into the
// log line by line, in a process group of its own, ended (TERM, then KILL to the group) after
// the file's CommandSeconds. While one runs, a newer settling waits, and only the latest that
// waited runs. Never as root; a command others can write to is refused. Main thread, with
// GLib's context dispatched.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "system/SwitchSource.h"

namespace platform::computers {

struct Settled {
  unsigned port = 0, previousPort = 0;
  SwitchSource source = SwitchSource::kSwitch;
};

// Runs the commands for the settling now, or once the commands running have ended.
void RunCommandsForSettled(const Settled& settled);

// Why commands are not run by this user: the line for root (user ID 0); empty otherwise.
std::string RefusedUser(uid_t effectiveUser);
// Why the executable of this status is not run: others can write to it; empty when it is fine.
std::string RefusedExecutable(const struct stat& status);

// How long after TERM the group is sent KILL.
constexpr unsigned kKillSeconds = 2;

}  // namespace platform::computers
