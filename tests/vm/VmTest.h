// Each VM test runs twice. Under ctest on the host it reports what its run in the guest gave
// (tests/vm/run-vm booted the guest once for all of them); in the guest (ORRENDEL_VM_GUEST
// set) its body runs against real kernel devices, as root, on the real clock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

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
