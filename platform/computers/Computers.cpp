/*
 * Keeps one process-wide copy of the parsed computers' file and answers the getters from it. A
 * file monitor event leads to RereadComputersFile, which parses the file anew, replaces the copy
 * only when it differs and then runs the observers. FollowComputersFile has to come first, since
 * it sets the path that a reread uses; until then the getters answer from an empty Computers.
 */
#include "computers/Computers.h"

#include <gio/gio.h>

#include <cstdio>

namespace platform::computers {
namespace {

struct Followed {
  std::string path;
  Computers computers;
  std::string problem;  // the last refusal said, so an unchanged refused file is said once
  GFileMonitor* monitor = nullptr;
  std::vector<std::function<void()>> observers;
};

Followed& Current() {
  static Followed* followed = new Followed;  // lives to the process's end, as its monitor does
  return *followed;
}

// Attribute changes count because mode and owner decide whether the file is accepted: a chmod
// alone can turn a refused file into a taken one. The move and rename events matter because
// EditComputersFile renames a new file into place.
void OnFileChanged(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer) {
  if (event == G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT || event == G_FILE_MONITOR_EVENT_CREATED ||
      event == G_FILE_MONITOR_EVENT_DELETED || event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED ||
      event == G_FILE_MONITOR_EVENT_MOVED_IN || event == G_FILE_MONITOR_EVENT_RENAMED)
    RereadComputersFile();
}

const Computer* ComputerOn(unsigned port) {
  auto found = Current().computers.ports.find(port);
  return found == Current().computers.ports.end() ? nullptr : &found->second;
}

}  // namespace

void FollowComputersFile(const std::string& path) {
  Followed& followed = Current();
  if (followed.monitor) {
    g_file_monitor_cancel(followed.monitor);
    g_object_unref(followed.monitor);
    followed.monitor = nullptr;
  }
  followed.path = path;
  GFile* file = g_file_new_for_path(path.c_str());
  followed.monitor = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(file);
  if (followed.monitor) g_signal_connect(followed.monitor, "changed", G_CALLBACK(OnFileChanged), nullptr);
  // Read after the monitor is connected, so that a write in between is not missed.
  RereadComputersFile();
}

void RereadComputersFile() {
  Followed& followed = Current();
  Read read = ReadComputersFile(followed.path);
  Computers computers = read.computers ? std::move(*read.computers) : Computers{};
  if (!read.computers && read.problem != followed.problem) std::fprintf(stderr, "%s\n", read.problem.c_str());
  // A successful read leaves this empty, so the same refusal is said again if it returns after a
  // good read.
  followed.problem = read.problem;
  if (computers == followed.computers) return;
  // Stored before the observers run, so that they find the new state through the getters.
  followed.computers = std::move(computers);
  for (const auto& observer : followed.observers) observer();
}

const Computers& CurrentComputers() { return Current().computers; }

std::string NameOfComputer(unsigned port) {
  const Computer* computer = ComputerOn(port);
  return computer ? computer->name : "";
}

std::vector<displays::MonitorInput> MonitorsOfComputer(unsigned port) {
  const Computer* computer = ComputerOn(port);
  return computer ? computer->monitors : std::vector<displays::MonitorInput>{};
}

std::vector<std::string> CommandOfComputer(unsigned port) {
  const Computer* computer = ComputerOn(port);
  return computer ? computer->command : std::vector<std::string>{};
}

std::vector<std::string> CommandForAnyPort() { return Current().computers.anyPortCommand; }

std::string WithComputerName(const std::string& plain, unsigned port) {
  const std::string name = NameOfComputer(port);
  return name.empty() ? plain : plain + " \xE2\x80\x94 " + name;
}

void OnComputersChange(std::function<void()> observer) { Current().observers.push_back(std::move(observer)); }

}  // namespace platform::computers
