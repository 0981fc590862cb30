// Each VM test runs twice. Under ctest on the host it reports what its run in the guest gave
// (tests/vm/run-vm booted the guest once for all of them); in the guest (ORRENDEL_VM_GUEST
// set) its body runs against real kernel devices, as root, on the real clock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include "ServedMonitor.h"
#include "SwitchGadget.h"
#include "UsbipServer.h"

namespace vmtest {

bool InGuest();
// On the host: the guest's output and result for the test, as this test's own.
void ReportGuestRun(const std::string& name);

// Runs the event loop until the condition holds or the time is up; whether it holds.
bool RunLoopUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20));

// A simulated switch plugged into a vhci-hcd port for the test's lifetime.
class PluggedSwitch {
 public:
  explicit PluggedSwitch(SwitchGadget::Model model, int port = 0,
                         SwitchGadget::Malformation malformation = SwitchGadget::Malformation::kNone);
  ~PluggedSwitch() { server.Detach(); }
  UsbipServer& Server() { return server; }
  SwitchGadget& Gadget() { return gadget; }
  // The transfers that reached the switch.
  std::vector<platform::devices::Transfer> Received();
  bool Plug(std::string& error);
  void Unplug() { server.Detach(); }

 private:
  SwitchGadget gadget;
  UsbipServer server;
  int port;
};

// Monitors, each behind an i2c-tiny-usb bridge of its own, plugged into vhci-hcd ports for the
// test's lifetime: monitor i (from 0) is MonitorModel::Numbered(i + 1), on port firstPort + i.
class PluggedMonitors {
 public:
  explicit PluggedMonitors(std::vector<MonitorModel::Mode> modes, int firstPort = 4);
  // `count` monitors that follow input sets.
  explicit PluggedMonitors(size_t count, int firstPort = 4);
  // Plugs them all in and waits until each one's /dev/i2c-N is there.
  bool Plug(std::string& error);
  // Unplugs monitor i and waits until its /dev/i2c-N is gone.
  bool Unplug(size_t index);
  size_t Count() const { return monitors.size(); }
  MonitorModel& Model(size_t index) { return monitors.at(index)->model; }
  // Monitor i's "/dev/i2c-N" (N its I2C bus number), or "" while its bridge is not bound.
  std::string Device(size_t index) const;
  int Bus(size_t index) const;

 private:
  std::vector<std::unique_ptr<ServedMonitor>> monitors;
  int firstPort;
};

// The I2C bus number of the bridge with that USB serial number, or -1 while it has none.
int I2cBusOfBridge(const std::string& serial);

// What a command run to its end gave.
struct Ran {
  int status = -1;  // as waitpid gives it
  std::string output, error;
  bool Succeeded() const;
};
// Runs the command (a path, then the arguments; no shell) with the standard input given, and
// what it writes on standard output and standard error; as the user given (root: 0).
Ran RunCommand(const std::vector<std::string>& command, uid_t user = 0, const std::string& input = "");
// The same with the built program.
Ran RunOrrendel(std::vector<std::string> arguments, const std::string& input, uid_t user = 0);

// Waits (the real clock) until the path exists or no longer exists.
bool WaitForPath(const std::string& path, bool exists, std::chrono::milliseconds limit = std::chrono::seconds(20));
// The first /dev/hidrawN, or "".
std::string FirstHidraw();

}  // namespace vmtest

#define VM_TEST(suite, name)                                                 \
  static void suite##_##name##_InGuest();                                    \
  TEST(suite, name) {                                                        \
    if (!vmtest::InGuest()) return vmtest::ReportGuestRun(#suite "." #name); \
    suite##_##name##_InGuest();                                              \
  }                                                                          \
  static void suite##_##name##_InGuest()
