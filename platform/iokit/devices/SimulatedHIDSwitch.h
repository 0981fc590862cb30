// A simulated HID switch: a USB device ("idVendor", "idProduct") with one interface and an
// "IOHIDDevice" entry ("VendorID", "ProductID", "MaxFeatureReportSize" 8) driven by feature
// reports. Feature report 5 (4 bytes) and 4 (8 bytes) give its state:
//   5: 05, port count << 4 | selected port, options present, bindings that can be fixed
//   4: 04, settings, audio port << 4 | settled port, hub 2 port << 4 | hub 1 port,
//      auto-scan period in seconds, trigger key, available ports, 00
// where the settings are bit 0 buzzer on, bits 1 to 3 audio, hub 1, hub 2 bound to the
// selected port (clear: fixed to its own port), bit 4 auto-scan on. An 8-byte feature report
// 4 with byte 1 a command code (byte 2 its argument) changes the state: 81 select port,
// 84/85 bind/unbind audio, 86 buzzer (1 on, 0 off), 87 auto-scan period in seconds,
// 88/89 auto-scan on/off, 8A/8B fix hub 1/2 to a port, 8C fix audio to a port,
// 8D/8E bind/unbind hub 1, 8F/90 bind/unbind hub 2, 91 trigger key. A command for an option
// the switch lacks, for a port it does not have, or of an unknown code changes nothing.
// The settled port follows the selected one after the settling time; while auto-scan is on
// the selection steps through the available ports every period.
#pragma once

#include <array>
#include <map>
#include <optional>

#include "iokit/devices/PortTimeline.h"
#include "iokit/devices/SimulatedSwitch.h"

namespace platform::devices {

class SimulatedHIDSwitch : public SimulatedSwitch, private HIDDevice {
 public:
  // The options present (status byte 2) and the bindings that can be fixed (byte 3).
  enum : UInt8 {
    kBuzzer = 1 << 0,
    kAudio = 1 << 1,
    kHub1 = 1 << 2,
    kHub2 = 1 << 3,
    kScanPeriod = 1 << 4,
    kTriggerKey = 1 << 5,
    kEveryOption = kBuzzer | kAudio | kHub1 | kHub2 | kScanPeriod | kTriggerKey,
    kFixAudio = 1 << 1,
    kFixHub1 = 1 << 2,
    kFixHub2 = 1 << 3,
    kEveryFix = kFixAudio | kFixHub1 | kFixHub2,
  };

  struct Options {
    UInt16 vendorID = 0x10D5;
    UInt16 productID = 0x5500;
    int ports = 4;                        // 2 to 4
    int port = 0;                         // the selected port, counted from 0
    std::optional<UInt8> availablePorts;  // bit i for port i + 1; every port when unset
    UInt8 options = kEveryOption;
    UInt8 fixable = kEveryFix;
    clock::Time settlingTime = clock::kPerSecond;
    bool buzzer = true;
    bool autoScan = false;
    UInt8 scanSeconds = 10;  // the period as the switch reports it: 5 × the record's period
    UInt8 triggerKey = 0x47;
    bool audioBound = true;
    int audioPort = 0;
    std::array<bool, 2> hubBound = {true, true};
    std::array<int, 2> hubPort = {0, 0};
  };

  SimulatedHIDSwitch();
  explicit SimulatedHIDSwitch(Options options);

  // The computer on the port (counted from 0) turned on or off: the switch lists the port as
  // available or not from now on.
  void SetPortAvailable(int port, bool available);

  // The state now.
  int SelectedPort() const;
  int SettledPort() const;
  // The options as they stand now, the selected port and auto-scan included.
  Options Current() const;
  // The 12-byte status block: feature report 5, then feature report 4.
  std::array<UInt8, 12> Status() const;

  // Every report read from the switch, with the bytes it answered (none when it failed).
  const std::vector<Transfer>& Reads() const { return reads; }
  void ForgetTransfers() override {
    SimulatedSwitch::ForgetTransfers();
    reads.clear();
  }

  // The next `times` reads of the report fail with the status (they still reach the switch).
  void FailReads(UInt32 reportID, int times, IOReturn status);
  // Reads of the report answer its first `length` bytes only.
  void ShortenReads(UInt32 reportID, UInt32 length);
  // The switch refuses the device interface's open with the status, every time.
  void RefuseOpen(IOReturn status) { openRefusal = status; }
  // The next `times` report writes fail with the status before reaching the switch.
  void FailWrites(int times, IOReturn status);

 private:
  struct Failure {
    int times;
    IOReturn status;
  };

  IOReturn Open(bool) override { return openRefusal; }
  IOReturn GetReport(IOHIDReportType type, UInt32 reportID, UInt32 length, UInt32 timeoutMS,
                     std::vector<UInt8>& report) override;
  IOReturn SetReport(IOHIDReportType type, UInt32 reportID, const std::vector<UInt8>& report,
                     UInt32 timeoutMS) override;
  void Command(UInt8 code, UInt8 argument);
  unsigned AvailablePorts() const;
  std::array<UInt8, 4> Report5() const;
  std::array<UInt8, 8> Report4() const;

  Options state;
  PortTimeline selection;
  std::map<UInt32, Failure> failures;
  std::map<UInt32, UInt32> shortened;
  std::vector<Transfer> reads;
  IOReturn openRefusal = kIOReturnSuccess;
};

}  // namespace platform::devices
