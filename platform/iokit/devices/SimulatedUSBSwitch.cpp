/*
 * Plays a USB switch in memory: the state options, together with a port timeline, answer
 * descriptor and control requests, and messages written to a pipe change them. A written message
 * is recorded, then decoded by Command, which updates the options or the timeline. The timeline
 * holds the live selection and auto-scan flag, so reads of those go through it and not through the
 * options given at construction. Status is packed afresh on every request, so a string descriptor
 * shows the commands that came before it.
 */
#include "iokit/devices/SimulatedUSBSwitch.h"

#include <algorithm>

#include "iokit/IOHIDLib.h"
#include "system/Faults.h"

namespace platform::devices {
namespace {

constexpr UInt8 kGetDescriptor = 6;
constexpr UInt8 kSetConfiguration = 9;
constexpr UInt8 kStringDescriptor = 3;
constexpr UInt8 kHighBytes = 0x01;  // of the serial number's code units, so that none is 0
constexpr UInt16 kEnglishUS = 0x0409;

void Append(std::vector<UInt8>& bytes, std::initializer_list<UInt8> more) { bytes.insert(bytes.end(), more); }

UInt8 Low(UInt16 value) { return static_cast<UInt8>(value & 0xFF); }
UInt8 High(UInt16 value) { return static_cast<UInt8>(value >> 8); }

}  // namespace

SimulatedUSBSwitch::SimulatedUSBSwitch() : SimulatedUSBSwitch(Options{}) {}

// The base takes its values from options before the move into state. The timeline and the active
// configuration then read state, so state must stay declared ahead of them.
SimulatedUSBSwitch::SimulatedUSBSwitch(Options options)
    : SimulatedSwitch(options.vendorID, options.productID, options.interfaces.size()),
      state(std::move(options)),
      selection(state.port, 0),
      activeConfiguration(state.activeConfiguration.value_or(state.configurations > 0 ? state.configurationValue : 0)) {
  // Endpoint numbers run on across interfaces while pipe references restart at 1: {{in, out},
  // {out}} gives endpoints 1 and 2, then 3.
  UInt8 endpoint = 1;
  for (size_t index = 0; index < state.interfaces.size(); ++index) {
    std::vector<Pipe> pipes;
    for (UInt8 direction : state.interfaces[index]) pipes.push_back({direction, endpoint++, kUSBInterrupt, 8, 10});
    // Each Interface is allocated on its own, so the pointer its entry receives stays valid when
    // pipeSets grows.
    pipeSets.push_back(std::make_unique<Interface>(*this, std::move(pipes)));
    interfaces[index].userClient = static_cast<USBInterface*>(pipeSets.back().get());
  }
  usbDevice.userClient = static_cast<USBDevice*>(this);
  selection.SetPorts(AvailablePorts());
  selection.SetInterval(5 * state.scanPeriod * clock::kPerSecond);
  selection.Scan(state.autoScan);
  // Comes last because the packed status reads the timeline's scan flag. This property is a
  // snapshot that later commands don't refresh.
  hidDevice.properties[kIOHIDSerialNumberKey] = SerialNumber();
}

unsigned SimulatedUSBSwitch::AvailablePorts() const {
  // The clamp keeps the mask within the four bits the status has for it: 4 ports give 0x0F, 2 give
  // 0x03.
  return state.availablePorts.value_or(0xFF) & ((1u << std::clamp(state.ports, 0, 4)) - 1);
}

void SimulatedUSBSwitch::SetPortAvailable(int port, bool available) {
  // An unset mask counts as all ports, so turning off port 1 of 4 stores 0xFD, which
  // AvailablePorts cuts to 0x0D.
  const unsigned mask = state.availablePorts.value_or(0xFF);
  state.availablePorts = static_cast<UInt8>(available ? mask | 1u << port : mask & ~(1u << port));
  selection.SetPorts(AvailablePorts());
}

int SimulatedUSBSwitch::SelectedPort() const { return selection.At(clock::Now()); }

// The copied port and autoScan still hold their construction values, so both are replaced from the
// timeline.
SimulatedUSBSwitch::Options SimulatedUSBSwitch::Current() const {
  Options current = state;
  current.port = SelectedPort();
  current.autoScan = selection.Scanning();
  return current;
}

std::array<UInt8, 6> SimulatedUSBSwitch::StatusBytes() const {
  // The port count needs no shift: 2 and 4 already lie in bits 1 and 2. The default options pack
  // to 0xF5 here and 0x92 in the settings byte.
  auto ports =
      static_cast<UInt8>(state.hasBuzzer | (state.ports & 0x06) | selection.Scanning() << 3 | AvailablePorts() << 4);
  auto settings = static_cast<UInt8>((state.scanPeriod & 0x0F) | state.buzzer << 4 | (state.audioPort & 0x03) << 5 |
                                     state.audioBound << 7);
  return {static_cast<UInt8>(SelectedPort() & 0x07), kHighBytes, ports, kHighBytes, settings, kHighBytes};
}

std::u16string SimulatedUSBSwitch::SerialNumber() const {
  auto bytes = StatusBytes();
  std::u16string serial;
  for (size_t i = 0; i < bytes.size(); i += 2) serial.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
  return serial;
}

void SimulatedUSBSwitch::ShortenDescriptors(UInt16 length) { descriptorLength = length; }

void SimulatedUSBSwitch::FailPipeProperties(size_t interface, UInt8 pipeRef, IOReturn status) {
  // The fault is tied to the address of the pipe object, which holds because a pipe list doesn't
  // change after construction. An interface or pipe out of range, pipe 0 included, throws from
  // at().
  faults::Inject("GetPipeProperties", status, faults::kEveryCall, &pipeSets.at(interface)->Pipes().at(pipeRef - 1));
}

// On the interface that takes the commands: the first with an OUT pipe.
void SimulatedUSBSwitch::FailWrites(int times, IOReturn status) {
  // With no OUT pipe on any interface, no fault is injected.
  for (size_t index = 0; index < pipeSets.size(); ++index) {
    auto& pipes = pipeSets[index]->Pipes();
    if (std::any_of(pipes.begin(), pipes.end(), [](const Pipe& pipe) { return pipe.direction == kUSBOut; })) {
      faults::Inject("WritePipe", status, times, &interfaces[index]);
      return;
    }
  }
}

std::vector<std::vector<UInt8>> SimulatedUSBSwitch::Configurations() const {
  std::vector<std::vector<UInt8>> configurations;
  for (int index = 0; index < state.configurations; ++index) {
    std::vector<UInt8> descriptor;
    // Bytes 2 and 3 are the total length, left at 0 until the interfaces and endpoints are
    // appended. One interface with two pipes comes to 9 + 9 + 2 × 7 = 32.
    Append(descriptor, {9, 2, 0, 0, static_cast<UInt8>(pipeSets.size()),
                        static_cast<UInt8>(state.configurationValue + index), 0, 0x80, 50});
    for (size_t number = 0; number < pipeSets.size(); ++number) {
      auto& pipes = pipeSets[number]->Pipes();
      Append(descriptor,
             {9, 4, static_cast<UInt8>(number), 0, static_cast<UInt8>(pipes.size()), InterfaceClass(number), 0, 0, 0});
      for (const Pipe& pipe : pipes)
        Append(descriptor, {7, 5, static_cast<UInt8>(pipe.number | (pipe.direction == kUSBIn ? 0x80 : 0)),
                            pipe.transferType, Low(pipe.maxPacketSize), High(pipe.maxPacketSize), pipe.interval});
    }
    auto total = static_cast<UInt16>(descriptor.size());
    descriptor[2] = Low(total);
    descriptor[3] = High(total);
    configurations.push_back(std::move(descriptor));
  }
  return configurations;
}

// Answers the string descriptors (language IDs and the serial number) and the selection of
// one of its configurations; stalls on any other request.
IOReturn SimulatedUSBSwitch::ControlRequest(const SetupPacket& setup, std::vector<UInt8>& data) {
  // Recorded before any check, so stalled requests appear in the record too.
  Record(requests, 0,
         {setup.bmRequestType, setup.bRequest, Low(setup.wValue), High(setup.wValue), Low(setup.wIndex),
          High(setup.wIndex), Low(setup.wLength), High(setup.wLength)});
  if (setup.bmRequestType == 0x80 && setup.bRequest == kGetDescriptor && High(setup.wValue) == kStringDescriptor) {
    UInt8 index = Low(setup.wValue);
    if (index == 0) {
      data = {4, kStringDescriptor, Low(kEnglishUS), High(kEnglishUS)};
    } else if (index == state.serialNumberIndex) {
      auto bytes = StatusBytes();
      data = {8, kStringDescriptor};
      data.insert(data.end(), bytes.begin(), bytes.end());
    } else {
      return kIOUSBPipeStalled;
    }
    // Only the data is cut, not the length byte inside it: a limit of 4 leaves 8, 3 and the first
    // code unit.
    if (descriptorLength && data.size() > *descriptorLength) data.resize(*descriptorLength);
    return kIOReturnSuccess;
  }
  if (setup.bmRequestType == 0x00 && setup.bRequest == kSetConfiguration) {
    int value = Low(setup.wValue);
    bool known = value >= state.configurationValue && value < state.configurationValue + state.configurations;
    // Value 0 is accepted and leaves the device unconfigured. Other values must lie in the run
    // starting at configurationValue.
    if (value != 0 && !known) return kIOUSBPipeStalled;
    activeConfiguration = static_cast<UInt8>(value);
    return kIOReturnSuccess;
  }
  return kIOUSBPipeStalled;
}

IOReturn SimulatedUSBSwitch::Interface::WritePipe(UInt8 pipeRef, const std::vector<UInt8>& data) {
  // Recorded first and answered with success even when Command ignores the message.
  owner.Record(owner.received, pipeRef, data);
  owner.Command(data);
  return kIOReturnSuccess;
}

void SimulatedUSBSwitch::Select(int port) {
  // The range test must precede the shift, which is undefined for a negative port.
  if (port >= 0 && port < state.ports && (AvailablePorts() & (1u << port))) selection.Select(port);
}

void SimulatedUSBSwitch::Command(const std::vector<UInt8>& message) {
  if (message.size() != 8) return;
  UInt8 argument = message[1];
  switch (message[0]) {
    case 1:
      Select(argument);
      break;
    case 2:
    case 3:
      if (state.hasBuzzer) state.buzzer = message[0] == 2;
      break;
    case 4:
      state.audioBound = true;
      break;
    case 5:
      // The audio port has two bits in the status, hence the limit of 3. A refused port leaves the
      // binding as it was.
      if (argument >= state.ports || argument > 3) break;
      state.audioPort = argument;
      state.audioBound = false;
      break;
    case 6:
      // The status has four bits for the period. An accepted one goes to both state and the
      // timeline, to keep the reported and actual periods equal: 3 means 15 seconds.
      if (argument > 0x0F) break;
      state.scanPeriod = argument;
      selection.SetInterval(5 * argument * clock::kPerSecond);
      break;
    case 7:
    case 8:
      selection.Scan(message[0] == 7);
      break;
    default:
      break;
  }
}

}  // namespace platform::devices
