/*
 * Runs one input as a session: it builds a device and a record for the chosen transport, carries
 * out up to eight steps, then releases the record and terminates the device. One provider feeds
 * both the choice of steps and the device's answers, so the two interleave.
 */
#include "SwitchSession.h"

#include <cstdio>
#include <cstdlib>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"
#include "FuzzedSwitch.h"
#include "SwitchRecords.h"
#include "kvm/KVMCommands.h"

namespace fuzzing {
namespace {

constexpr int kMostSteps = 8;

void CheckDecoded(const _KVM_INFO& info) {
  if (info.settledPort == -1) return;  // the read failed: nothing was decoded
  // The two ranges are tested separately: 2 ports with port 4 passes, 5 ports with port 1 aborts.
  if (info.portCount >= 2 && info.portCount <= 4 && info.currentPort >= 0 && info.currentPort <= 4) return;
  std::fprintf(stderr, "decoded: %d ports, port %d\n", info.portCount, info.currentPort);
  std::abort();
}

void Drive(_KVM_INFO& info, FuzzedDataProvider& input) {
  for (int step = 0; step < kMostSteps && input.remaining_bytes() > 0; ++step) {
    // Port, hub and switch state are drawn at each step, even for commands that ignore them. The
    // port range reaches past 4 on purpose of testing out-of-range arguments.
    const int port = input.ConsumeIntegralInRange<int>(-1, 16);
    const int hub = input.ConsumeIntegralInRange<int>(0, 1);
    const bool on = input.ConsumeBool();
    switch (input.ConsumeIntegralInRange<int>(0, 11)) {
      case 0:
        KVMSetPortNumber(&info, port);
        break;
      case 1:
        KVMSetBuzzer(&info, on);
        break;
      case 2:
        on ? KVMBindAudio(&info) : KVMUnbindAudio(&info);
        break;
      case 3:
        KVMFixAudioPortNumber(&info, port);
        break;
      case 4:
        on ? KVMBindHUB(&info, hub) : KVMUnbindHUB(&info, hub);
        break;
      case 5:
        KVMFixHUBPortNumber(&info, hub, port);
        break;
      case 6:
        KVMSetAutoScanPeriod(&info, input.ConsumeIntegralInRange<int>(1, 20));
        break;
      case 7:
        KVMSetAutoScan(&info, on);
        break;
      case 8:
        KVMSetUniversalHotKey(&info, input.ConsumeIntegral<uint8_t>());
        break;
      default:
        // Reset so that a -1 from an earlier failed read cannot make CheckDecoded skip this one.
        // Draws 9 to 11 all lead here.
        info.settledPort = 0;
        KVMGetInformation(&info);
        CheckDecoded(info);
        break;
    }
  }
}

}  // namespace

void RunSession(const uint8_t* data, size_t size, int transport) {
  UseVirtualClock();
  FuzzedDataProvider input(data, size);
  // Declared before the device, so its check runs after the device is destroyed.
  Balanced balanced;
  FuzzedSwitch device(input);
  _KVM_INFO info{};
  info.device = transport == TRANSPORT_HID ? HIDRecord(device) : USBRecord(device);
  info.transport = transport;
  info.status = 2;
  Drive(info, input);
  ReleaseRecord(info.device);
  device.Terminate();
}

}  // namespace fuzzing
