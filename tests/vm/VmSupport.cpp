/*
 * Carries a test's result from the guest to the host and gives guest tests their means of waiting
 * and of plugging in a switch. On the host, ReportGuestRun reads the files left under the results
 * directory and turns them into a skip, a failure or a pass. In the guest, waits poll the steady
 * clock, and a PluggedSwitch must be plugged before the kernel can create its device nodes.
 */
#include <glob.h>
#include <sys/stat.h>

#include <cstdlib>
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

}  // namespace

bool InGuest() { return std::getenv("ORRENDEL_VM_GUEST") != nullptr; }

void ReportGuestRun(const std::string& name) {
  const std::string results = ORRENDEL_VM_RESULTS;
  if (Exists(results + "/unavailable")) {
    GTEST_SKIP() << "skipped: no qemu/kernel (" << Read(results + "/unavailable") << ")";
  }
  // Read gives "" for a file that cannot be opened, so a missing status counts as a test that
  // never ran.
  std::string rc = Read(results + "/" + name + ".rc");
  std::string output = Read(results + "/" + name + ".out");
  if (rc.empty()) {
    ADD_FAILURE() << "the guest did not run this test; see " << results << "/console.log";
    return;
  }
  std::printf("--- in the guest:\n%s--- end of the guest's output\n", output.c_str());
  if (std::atoi(rc.c_str()) != 0) {
    ADD_FAILURE() << "failed in the guest (exit status " << rc.substr(0, rc.find('\n')) << ")";
    return;
  }
  // A skipped test also exits with 0, so only its output tells it from a pass.
  if (output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << "skipped in the guest";
}

bool RunLoopUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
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

// Waits at most 200 * 10 ms, about two seconds, then tries to attach even if the port is still
// taken, so the error comes from Attach.
bool PluggedSwitch::Plug(std::string& error) {
  // A port just detached becomes free again a moment later.
  for (int tries = 0; tries < 200 && !PortIsFree(port); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return server.Attach(port, error);
}

std::vector<platform::devices::Transfer> PluggedSwitch::Received() {
  std::vector<platform::devices::Transfer> received;
  // The copy is made under the server's lock, since its thread may be changing the model.
  server.WithGadget([&](SwitchGadget& model) { received = model.Switch().Received(); });
  return received;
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
  // glob sorts by name, so hidraw10 comes before hidraw2.
  if (glob("/dev/hidraw*", 0, nullptr, &found) == 0 && found.gl_pathc > 0) first = found.gl_pathv[0];
  globfree(&found);
  return first;
}

}  // namespace vmtest
