// The global switch record holding a simulated switch the way discovery leaves it: the
// device record filled, the transport set, status 2 and the status read and decoded.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "SwitchRecords.h"
#include "app/KVMSwitch.h"
#include "kvm/KVMCommands.h"

// Every byte of KVMSwitch zero, with its lock, as start-up leaves it before discovery. A lock
// made by an earlier call is deleted first.
inline void StartSwitchRecord() {
  if (KVMSwitch.lock != nullptr) MPDeleteCriticalRegion(KVMSwitch.lock);
  std::memset(&KVMSwitch, 0, sizeof KVMSwitch);
  MPCreateCriticalRegion(&KVMSwitch.lock);
}

class HeldSwitch {
 public:
  using HIDOptions = platform::devices::SimulatedHIDSwitch::Options;
  using USBOptions = platform::devices::SimulatedUSBSwitch::Options;

  explicit HeldSwitch(HIDOptions options) {
    auto hid = std::make_unique<platform::devices::SimulatedHIDSwitch>(options);
    KVMSwitch.info.device = HIDRecord(*hid);
    simulated = std::move(hid);
    Open(TRANSPORT_HID);
  }
  explicit HeldSwitch(USBOptions options) {
    auto usb = std::make_unique<platform::devices::SimulatedUSBSwitch>(options);
    KVMSwitch.info.device = USBRecord(*usb);
    simulated = std::move(usb);
    Open(TRANSPORT_USB);
  }
  ~HeldSwitch() { ReleaseRecord(KVMSwitch.info.device); }

  HeldSwitch(const HeldSwitch&) = delete;
  HeldSwitch& operator=(const HeldSwitch&) = delete;

  // The bytes of every command that reached the switch since the last call, in order.
  std::vector<std::vector<UInt8>> TakeWire() {
    std::vector<std::vector<UInt8>> wire;
    const auto& received = simulated->Received();
    for (size_t i = taken; i < received.size(); ++i) wire.push_back(received[i].bytes);
    taken = received.size();
    return wire;
  }

  std::unique_ptr<platform::devices::SimulatedSwitch> simulated;

 private:
  void Open(int transport) {
    KVMSwitch.info.transport = transport;
    KVMSwitch.info.status = 2;
    KVMGetInformation(&KVMSwitch.info);
  }

  size_t taken = 0;
};

// An 8-byte command: the given bytes, then zeros.
inline std::vector<UInt8> Command8(std::initializer_list<UInt8> start) {
  std::vector<UInt8> bytes(start);
  bytes.resize(8, 0);
  return bytes;
}
