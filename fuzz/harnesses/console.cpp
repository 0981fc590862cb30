// The console's command lines: the input is what a person types, one command a line, into the
// running program holding a four-port HID switch. Each line is carried out as the event loop
// carries it out; at the end the switch is taken away and the application object destroyed.
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "RunningApplication.h"
#include "frontends/console/ConsoleCommands.h"
#include "app/Polling.h"
#include "hid/HIDDiscovery.h"
#include "iokit/devices/SimulatedDesk.h"

namespace devices = platform::devices;

namespace {

constexpr int kMostLines = 32;

void Deliver() {
  while (platform::runloop::PerformSignalledSources()) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::UseVirtualClock();
  RunningApplication running;
  static const bool discovering = HIDSetMatchingDevices(&KVMSwitch, DeviceList, VendorCount) == kIOReturnSuccess;
  if (!discovering) __builtin_trap();
  devices::desk::PlugInNew({devices::SwitchChoice::kHID, 4});
  Deliver();
  RegisterHotKeys();

  std::string_view typed(reinterpret_cast<const char*>(data), size);
  for (int lines = 0; lines < kMostLines && !typed.empty(); ++lines) {
    const size_t end = typed.find('\n');
    const std::string_view line = typed.substr(0, end);
    typed = end == std::string_view::npos ? std::string_view{} : typed.substr(end + 1);
    if (platform::console::PerformCommand(line).quit) break;
    Deliver();
    RunCurrentEventLoop(0);
  }

  devices::desk::PlugInNew({devices::SwitchChoice::kNone, 4});
  Deliver();
  KVMSwitch.info.portCount = 0;
  RegisterHotKeys();
  StopPollTimer();
  return 0;
}
