// A simulated switch as a USB device on the wire: its device, configuration, string and HID
// report descriptors, and the requests and pipe messages of its protocol, answered by the very
// model the tests of the program use (SimulatedHIDSwitch, SimulatedUSBSwitch).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "WireDevice.h"
#include "iokit/devices/SimulatedHIDSwitch.h"
#include "iokit/devices/SimulatedUSBSwitch.h"

namespace vmtest {

class SwitchGadget : public WireDevice {
 public:
  enum class Model { HID, USB };
  // A HID switch answers feature reports 5 and 4; a USB vendor-protocol switch has its state in
  // its serial number and takes commands on the OUT endpoint of its HID interface.
  explicit SwitchGadget(Model model);

  // Malformed HID report descriptors of interface 0: cut short inside its last item (the
  // kernel's HID driver refuses it), or with a push of the globals never popped (the driver
  // takes it).
  enum class Malformation { kNone, kCutShort, kPushLeftOpen };
  void MalformReportDescriptor(Malformation how) { malformation = how; }

  int Control(const Setup& setup, Bytes& data) override;
  int Out(uint8_t endpoint, const Bytes& data) override;

  platform::devices::SimulatedSwitch& Switch() { return *model; }
  Model Kind() const { return kind; }

 private:
  Bytes DeviceDescriptor() const;
  Bytes ConfigurationDescriptor(uint8_t index) const;
  Bytes ReportDescriptor() const;
  int Standard(const Setup& setup, Bytes& data);
  int HIDClass(const Setup& setup, Bytes& data);

  Model kind;
  std::unique_ptr<platform::devices::SimulatedSwitch> model;
  platform::devices::HIDDevice* hid = nullptr;  // the HID switch's reports
  platform::devices::USBDevice* usb = nullptr;  // the USB switch's device
  Malformation malformation = Malformation::kNone;
};

}  // namespace vmtest
