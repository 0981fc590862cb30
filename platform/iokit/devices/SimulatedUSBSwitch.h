// A simulated USB vendor-protocol switch: a USB device ("idVendor", "idProduct") whose
// serial-number string carries its state in its first three UTF-16 code units, low byte
// first (the high bytes are 01):
//   unit 0: bits 0-2 selected port
//   unit 1: bit 0 buzzer present, bits 1-2 port count (2 or 4), bit 3 auto-scan on,
//           bits 4-7 available ports
//   unit 2: bits 0-3 auto-scan period (in steps of 5 seconds), bit 4 buzzer on,
//           bits 5-6 audio port, bit 7 audio bound to the selected port (clear: fixed)
// One configuration by default, with interfaces and pipes as configured; the first interface
// holds an "IOHIDDevice" entry ("VendorID", "ProductID", "SerialNumber": the state at
// construction). An 8-byte message on an OUT pipe is a command: byte 0 the code, byte 1 its
// argument: 1 select port, 2/3 buzzer on/off, 4 bind audio, 5 fix audio to a port,
// 6 auto-scan period, 7/8 auto-scan on/off. Other messages change nothing. While auto-scan is
// on the selection steps through the available ports every 5 × period seconds. Its own buttons
// select a port as command 1 does.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "iokit/IOUSBLib.h"
#include "iokit/devices/PortTimeline.h"
#include "iokit/devices/SimulatedSwitch.h"

namespace platform::devices {

class SimulatedUSBSwitch : public SimulatedSwitch, private USBDevice {
 public:
  struct Options {
    UInt16 vendorID = 0x0CF6;
    UInt16 productID = 0x6B01;
    UInt8 serialNumberIndex = 3;
    int ports = 4;                        // 2 or 4
    int port = 0;                         // the selected port, counted from 0
    std::optional<UInt8> availablePorts;  // bit i for port i + 1; every port when unset
    bool hasBuzzer = true;
    bool buzzer = true;
    bool autoScan = false;
    UInt8 scanPeriod = 2;  // in steps of 5 seconds, 2 to 12
    bool audioBound = true;
    int audioPort = 0;
    int configurations = 1;  // each with the interfaces below
    UInt8 configurationValue = 1;
    std::optional<UInt8> activeConfiguration;  // plugged in with this one active; the first when unset
    // Per interface, the directions of its pipes (kUSBIn, kUSBOut), pipe 1 first.
    std::vector<std::vector<UInt8>> interfaces = {{kUSBIn, kUSBOut}};
  };

  SimulatedUSBSwitch();
  explicit SimulatedUSBSwitch(Options options);

  // The computer on the port (counted from 0) turned on or off: the switch lists the port as
  // available or not from now on.
  void SetPortAvailable(int port, bool available);

  // The state now.
  int SelectedPort() const;
  // The options as they stand now, the selected port and auto-scan included.
  Options Current() const;
  // The first three code units of the serial-number string: the state now.
  std::u16string SerialNumber() const;

  // A person presses the switch's own button for the port (counted from 0): it selects the
  // port as the select command does, without a word to the computer.
  void PressButton(int port) { Select(port); }

  // Every control request, as its 8 setup bytes, with target 0 (the default pipe).
  const std::vector<Transfer>& Requests() const { return requests; }
  void ForgetTransfers() override {
    SimulatedSwitch::ForgetTransfers();
    requests.clear();
  }

  // String descriptors answer their first `length` bytes only.
  void ShortenDescriptors(UInt16 length);
  // The switch refuses USBDeviceOpen with the status, every time.
  void RefuseOpen(IOReturn status) { openRefusal = status; }
  // GetPipeProperties of the interface's pipe (counted from 1) fails with the status, every time.
  void FailPipeProperties(size_t interface, UInt8 pipeRef, IOReturn status);
  // The next `times` pipe writes fail with the status before reaching the switch.
  void FailWrites(int times, IOReturn status);

 private:
  class Interface : public USBInterface {
   public:
    Interface(SimulatedUSBSwitch& owner, std::vector<Pipe> pipes) : owner(owner), pipes(std::move(pipes)) {}
    const std::vector<Pipe>& Pipes() const override { return pipes; }
    IOReturn WritePipe(UInt8 pipeRef, const std::vector<UInt8>& data) override;

   private:
    SimulatedUSBSwitch& owner;
    std::vector<Pipe> pipes;
  };

  UInt16 VendorID() const override { return state.vendorID; }
  UInt16 ProductID() const override { return state.productID; }
  UInt8 SerialNumberStringIndex() const override { return state.serialNumberIndex; }
  std::vector<std::vector<UInt8>> Configurations() const override;
  UInt8 ActiveConfiguration() const override { return activeConfiguration; }
  IOReturn Open(bool) override { return openRefusal; }
  IOReturn ControlRequest(const SetupPacket& setup, std::vector<UInt8>& data) override;
  void Command(const std::vector<UInt8>& message);
  // Selects the port when the switch has it and it is available; else nothing changes.
  void Select(int port);
  unsigned AvailablePorts() const;
  std::array<UInt8, 6> StatusBytes() const;

  Options state;
  PortTimeline selection;
  std::vector<std::unique_ptr<Interface>> pipeSets;
  std::optional<UInt16> descriptorLength;
  std::vector<Transfer> requests;
  IOReturn openRefusal = kIOReturnSuccess;
  UInt8 activeConfiguration;  // plugged in, the first configuration is active
};

}  // namespace platform::devices
