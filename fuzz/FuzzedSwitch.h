// A device provider whose device answers from the fuzzer's input: a USB device with up to
// three interfaces of fuzzed pipes and configuration descriptors, and the "IOHIDDevice"
// entry of its first interface. Every answer (open, status, report, descriptor reply, write
// result) is the next piece of the input; when the input runs out, the device answers with
// success and nothing.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <vector>

#include "iokit/devices/SimulatedSwitch.h"

namespace fuzzing {

class FuzzedSwitch : public platform::devices::SimulatedSwitch,
                     private platform::devices::HIDDevice,
                     private platform::devices::USBDevice {
 public:
  explicit FuzzedSwitch(FuzzedDataProvider& input);
  ~FuzzedSwitch() override;

 private:
  class Interface;

  // A status: mostly success, otherwise one of the errors a device gives, or any code.
  IOReturn Answer();
  std::vector<UInt8> Bytes(size_t most);

  // Opens of the HID and the USB device alike.
  IOReturn Open(bool exclusive) override;
  IOReturn GetReport(IOHIDReportType type, UInt32 reportID, UInt32 length, UInt32 timeoutMS,
                     std::vector<UInt8>& report) override;
  IOReturn SetReport(IOHIDReportType type, UInt32 reportID, const std::vector<UInt8>& report,
                     UInt32 timeoutMS) override;

  UInt16 VendorID() const override { return vendorID; }
  UInt16 ProductID() const override { return productID; }
  UInt8 SerialNumberStringIndex() const override { return serialIndex; }
  std::vector<std::vector<UInt8>> Configurations() const override { return configurations; }
  IOReturn ControlRequest(const platform::devices::SetupPacket& setup, std::vector<UInt8>& data) override;

  FuzzedDataProvider& input;
  UInt16 vendorID, productID;
  UInt8 serialIndex;
  std::vector<std::vector<UInt8>> configurations;
  std::vector<std::unique_ptr<Interface>> pipeSets;
};

}  // namespace fuzzing
