/*
 * Serves VM tests on both sides of the guest boundary. On the host a test only replays the files
 * its guest run left behind. In the guest it builds simulated devices, attaches them to virtual
 * USB ports and polls sysfs and /dev until the kernel has caught up, then runs programs against
 * them and collects their exit status and output. The waits poll against steady-clock deadlines
 * and report a timeout as false, so callers must check the result.
 */
#include <glob.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "VmTest.h"
#include "carbon/EventLoop.h"

namespace vmtest {
namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

// A port just detached becomes free again a moment later.
void AwaitFreePort(int port) {
  // At most 200 waits of 10 ms, about 2 seconds. Running out is not reported here; the attach that
  // follows decides.
  for (int tries = 0; tries < 200 && !PortIsFree(port); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

bool InGuest() { return std::getenv("ORRENDEL_VM_GUEST") != nullptr; }

void ReportGuestRun(const std::string& name) {
  const std::string results = ORRENDEL_VM_RESULTS;
  // The order of the checks matters: without a guest there are no result files, and that must
  // count as a skip, not a failure. GTEST_SKIP returns from this function.
  if (Exists(results + "/unavailable")) {
    GTEST_SKIP() << "skipped: no qemu/kernel (" << Read(results + "/unavailable") << ")";
  }
  std::string rc = Read(results + "/" + name + ".rc");
  std::string output = Read(results + "/" + name + ".out");
  // Read gives "" for a file it cannot open, so a missing .rc file lands here too.
  if (rc.empty()) {
    ADD_FAILURE() << "the guest did not run this test; see " << results << "/console.log";
    return;
  }
  std::printf("--- in the guest:\n%s--- end of the guest's output\n", output.c_str());
  if (std::atoi(rc.c_str()) != 0) {
    ADD_FAILURE() << "failed in the guest (exit status " << rc.substr(0, rc.find('\n')) << ")";
    return;
  }
  // A skipped test also exits with status 0, so only its output tells it from a passed one.
  if (output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << "skipped in the guest";
}

bool RunLoopUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so one that already holds succeeds even with a
  // limit of zero.
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    RunCurrentEventLoop(0.05);
  }
  return true;
}

PluggedSwitch::PluggedSwitch(SwitchGadget::Model model, int port, SwitchGadget::Malformation malformation)
    : gadget(model), server(gadget), port(port) {
  gadget.MalformReportDescriptor(malformation);
}

bool PluggedSwitch::Plug(std::string& error) {
  AwaitFreePort(port);
  return server.Attach(port, error);
}

std::vector<platform::devices::Transfer> PluggedSwitch::Received() {
  std::vector<platform::devices::Transfer> received;
  server.WithGadget([&](SwitchGadget& model) { received = model.Switch().Received(); });
  return received;
}

PluggedMonitors::PluggedMonitors(std::vector<MonitorModel::Mode> modes, int firstPort) : firstPort(firstPort) {
  for (MonitorModel::Mode mode : modes) {
    // The number is taken before the push, so index 0 becomes monitor 1 with serial "monitor-1",
    // which Bus relies on. Each monitor lives on the heap because its bridge refers to its model,
    // which must not move when the vector grows.
    monitors.push_back(std::make_unique<ServedMonitor>(static_cast<int>(monitors.size()) + 1, mode));
  }
}

PluggedMonitors::PluggedMonitors(size_t count, int firstPort)
    : PluggedMonitors(std::vector<MonitorModel::Mode>(count, MonitorModel::Mode::kFollows), firstPort) {}

bool PluggedMonitors::Plug(std::string& error) {
  for (size_t index = 0; index < monitors.size(); ++index) {
    int port = firstPort + static_cast<int>(index);
    AwaitFreePort(port);
    if (!monitors[index]->server.Attach(port, error)) return false;
  }
  // All bridges are attached before the first wait, so the kernel can set them up side by side;
  // each then has 20 seconds of its own.
  for (size_t index = 0; index < monitors.size(); ++index) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Device(index).empty() || !Exists(Device(index))) {
      if (std::chrono::steady_clock::now() >= deadline) {
        error = "no /dev/i2c-N came for monitor " + std::to_string(index + 1);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return true;
}

bool PluggedMonitors::Unplug(size_t index) {
  // The path must be looked up before detaching, since it is found through the sysfs entry that
  // detaching removes.
  std::string device = Device(index);
  monitors.at(index)->server.Detach();
  return device.empty() || WaitForPath(device, false);
}

int PluggedMonitors::Bus(size_t index) const {
  return I2cBusOfBridge(ServedMonitor::BridgeSerial(static_cast<int>(index) + 1));
}

std::string PluggedMonitors::Device(size_t index) const {
  int bus = Bus(index);
  return bus < 0 ? "" : "/dev/i2c-" + std::to_string(bus);
}

// The bridge's USB device is the one with its serial number; the kernel's i2c-tiny-usb driver
// puts its adapter, i2c-N, in the folder of the device's interface.
int I2cBusOfBridge(const std::string& serial) {
  namespace fs = std::filesystem;
  std::error_code failed;
  for (const auto& device : fs::directory_iterator("/sys/bus/usb/devices", failed)) {
    std::ifstream serialFile(device.path() / "serial");
    std::string text;
    // Entries without a readable serial file, such as interfaces, fail the extraction and are
    // passed over.
    if (!(serialFile >> text) || text != serial) continue;
    // For device "1-1" this is "1-1/1-1:1.0", interface 0 of configuration 1. An entry "i2c-7" in
    // it gives 7.
    const fs::path interface = device.path() / (device.path().filename().string() + ":1.0");
    for (const auto& entry : fs::directory_iterator(interface, failed)) {
      const std::string name = entry.path().filename();
      if (name.rfind("i2c-", 0) == 0) return std::atoi(name.c_str() + 4);
    }
  }
  return -1;
}

// A child killed by a signal has not exited in this sense, and the initial status of -1 does not
// count as success either.
bool Ran::Succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

Ran RunCommand(const std::vector<std::string>& command, uid_t user, const std::string& input) {
  int in[2], out[2], err[2];
  Ran ran;
  if (command.empty() || pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return ran;
  // Its name as a shell would give it: the file's name.
  const std::string name = std::filesystem::path(command[0]).filename();
  std::vector<char*> argv = {const_cast<char*>(name.c_str())};
  for (size_t index = 1; index < command.size(); ++index) argv.push_back(const_cast<char*>(command[index].c_str()));
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // The child must drop its copy of in[1] above all, or it would never see the end of its own
    // input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // The group goes first: once the user is no longer root, setgid would be refused.
    if (user != 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(126);
    execv(command[0].c_str(), argv.data());
    _exit(127);
  }
  // While the parent held these write ends open, the reads below would never reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // The input is small: it fits the pipe, so it is written before anything is read.
  [[maybe_unused]] ssize_t written = write(in[1], input.data(), input.size());
  close(in[1]);
  // Both pipes are drained at once, because a child blocked on a full error pipe would never
  // finish its output. Each thread appends to its own string, so no lock is needed.
  std::thread errors([&] {
    char buffer[512];
    for (ssize_t count; (count = read(err[0], buffer, sizeof buffer)) > 0;) ran.error.append(buffer, count);
  });
  char buffer[512];
  for (ssize_t count; (count = read(out[0], buffer, sizeof buffer)) > 0;) ran.output.append(buffer, count);
  errors.join();
  close(out[0]);
  close(err[0]);
  // Waiting comes after draining; the other way round, a child with much output would block and
  // never exit.
  waitpid(child, &ran.status, 0);
  return ran;
}

Ran RunOrrendel(std::vector<std::string> arguments, const std::string& input, uid_t user) {
  arguments.insert(arguments.begin(), ORRENDEL_BUNDLE_DIR "/Contents/MacOS/Orrendel");
  return RunCommand(arguments, user, input);
}

bool WaitForPath(const std::string& path, bool exists, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (Exists(path) != exists) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string FirstHidraw() {
  glob_t found{};
  std::string first;
  // glob sorts by name, not number: hidraw10 comes before hidraw2.
  if (glob("/dev/hidraw*", 0, nullptr, &found) == 0 && found.gl_pathc > 0) first = found.gl_pathv[0];
  globfree(&found);
  return first;
}

}  // namespace vmtest
