/*
 * Builds a simulated USB and HID device from fuzzer input and answers calls on it from what
 * remains. The constructor draws the device's shape first; Answer and Bytes then draw statuses and
 * replies in the order the calls come. That order gives an input its meaning, so moving a draw
 * changes what saved inputs do. The provider is held by reference and must outlive the device.
 */
#include "FuzzedSwitch.h"

#include "iokit/IOUSBLib.h"

namespace fuzzing {

namespace devices = platform::devices;

// Its pipes are fixed when it is made, but its statuses come from the owner's input, in turn with
// those of the device itself.
class FuzzedSwitch::Interface final : public devices::USBInterface {
 public:
  Interface(FuzzedSwitch& owner, std::vector<devices::Pipe> pipes) : owner(owner), pipes(std::move(pipes)) {}

  const std::vector<devices::Pipe>& Pipes() const override { return pipes; }
  IOReturn Open(bool) override { return owner.Answer(); }
  IOReturn WritePipe(UInt8, const std::vector<UInt8>&) override { return owner.Answer(); }

 private:
  FuzzedSwitch& owner;
  std::vector<devices::Pipe> pipes;
};

namespace {

constexpr size_t kMostInterfaces = 3, kMostPipes = 4, kMostConfigurations = 2;

}  // namespace

// The base is initialized before the members, so the interface count is the first value drawn.
FuzzedSwitch::FuzzedSwitch(FuzzedDataProvider& input)
    : SimulatedSwitch(0x10D5, 0x5500, input.ConsumeIntegralInRange<size_t>(0, kMostInterfaces)),
      input(input),
      vendorID(input.ConsumeIntegral<UInt16>()),
      productID(input.ConsumeIntegral<UInt16>()),
      serialIndex(input.ConsumeIntegral<UInt8>()) {
  const size_t configurationCount = input.ConsumeIntegralInRange<size_t>(0, kMostConfigurations);
  for (size_t index = 0; index < configurationCount; ++index) configurations.push_back(Bytes(64));
  for (size_t index = 0; index < interfaces.size(); ++index) {
    std::vector<devices::Pipe> pipes(input.ConsumeIntegralInRange<size_t>(0, kMostPipes));
    // A braced list is evaluated from left to right, which fixes the order of these five draws.
    for (devices::Pipe& pipe : pipes)
      pipe = {input.ConsumeIntegralInRange<UInt8>(kUSBOut, kUSBIn), input.ConsumeIntegral<UInt8>(),
              input.ConsumeIntegral<UInt8>(), input.ConsumeIntegral<UInt16>(), input.ConsumeIntegral<UInt8>()};
    pipeSets.push_back(std::make_unique<Interface>(*this, std::move(pipes)));
    interfaces[index].userClient = static_cast<devices::USBInterface*>(pipeSets.back().get());
  }
  usbDevice.userClient = static_cast<devices::USBDevice*>(this);
  hidDevice.userClient = static_cast<devices::HIDDevice*>(this);
}

// Runs while the interfaces in pipeSets, which the entries point to, still exist.
FuzzedSwitch::~FuzzedSwitch() { Terminate(); }

IOReturn FuzzedSwitch::Answer() {
  constexpr IOReturn kErrors[] = {kIOReturnError, kIOReturnNoDevice, kIOReturnNotResponding, kIOReturnTimeout,
                                  kIOReturnExclusiveAccess, kIOReturnBadArgument};
  // Draws 0 to 5 mean success, 6 a listed error and 7 an arbitrary code, which can itself be 0. An
  // exhausted input yields 0, the lowest value.
  switch (input.ConsumeIntegralInRange<int>(0, 7)) {
    case 6:
      return input.PickValueInArray(kErrors);
    case 7:
      return input.ConsumeIntegral<IOReturn>();
    default:
      return kIOReturnSuccess;
  }
}

std::vector<UInt8> FuzzedSwitch::Bytes(size_t most) {
  // The length is drawn first; if fewer bytes remain, the result is shorter.
  return input.ConsumeBytes<UInt8>(input.ConsumeIntegralInRange<size_t>(0, most));
}

IOReturn FuzzedSwitch::Open(bool) { return Answer(); }

IOReturn FuzzedSwitch::GetReport(IOHIDReportType, UInt32, UInt32, UInt32, std::vector<UInt8>& report) {
  // An error leaves the report untouched. On success the requested length is ignored, so the reply
  // of 0 to 16 bytes may be shorter or longer than the caller asked for.
  if (IOReturn status = Answer()) return status;
  report = Bytes(16);
  return kIOReturnSuccess;
}

IOReturn FuzzedSwitch::SetReport(IOHIDReportType, UInt32, const std::vector<UInt8>&, UInt32) { return Answer(); }

IOReturn FuzzedSwitch::ControlRequest(const devices::SetupPacket&, std::vector<UInt8>& data) {
  if (IOReturn status = Answer()) return status;
  data = Bytes(255);
  return kIOReturnSuccess;
}

}  // namespace fuzzing
