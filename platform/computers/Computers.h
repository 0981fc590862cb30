// The computers' file as the running Orrendel uses it: read at start and again whenever it
// changes (a GFileMonitor on the settings folder's file, dispatched by GLib's context in the
// event loop), so that an edit by hand or by `orrendel computer N ...` is taken at once. A file
// that is refused is said in one line and stands for no computers: every port keeps its plain
// name, no monitor is set and no command runs. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "computers/ComputersFile.h"

namespace platform::computers {

// Reads the file and follows it (once per process; a later call with another path follows that).
void FollowComputersFile(const std::string& path);

// Reads the file again now, telling the observers when what it says changed.
void RereadComputersFile();

// What the file says (nothing before it is followed).
const Computers& CurrentComputers();
std::string NameOfComputer(unsigned port);  // empty when the port has none
std::vector<displays::MonitorInput> MonitorsOfComputer(unsigned port);
std::vector<std::string> CommandOfComputer(unsigned port);
std::vector<std::string> CommandForAnyPort();

// "Computer 2 — Work laptop", or the plain text when the port has no name; `plain` is the
// text as the caller's language gives it ("Computer 2").
std::string WithComputerName(const std::string& plain, unsigned port);

// Called after each change of what the file says.
void OnComputersChange(std::function<void()> observer);

}  // namespace platform::computers
