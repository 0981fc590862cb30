/*
 * Answers USB requests for a simulated switch by building descriptors around the model and passing
 * its protocol on to it. Control sends class requests to HIDClass and the rest to Standard; Out
 * finds the pipe behind an endpoint and writes to it. The constructor looks up one client, hid or
 * usb, and the null one decides which requests are stalled. Nothing here locks, so callers on
 * several threads must serialize their calls.
 */
#include "SwitchGadget.h"

#include <cerrno>
#include <variant>

#include "iokit/IOUSBLib.h"

namespace vmtest {
namespace {

using platform::devices::SetupPacket;
using platform::devices::SimulatedHIDSwitch;
using platform::devices::SimulatedUSBSwitch;

constexpr uint8_t kGetDescriptor = 6, kSetConfiguration = 9, kGetConfiguration = 8;
constexpr uint8_t kGetReport = 1, kSetReport = 9, kSetIdle = 0x0A;
constexpr uint8_t kDeviceType = 1, kConfigurationType = 2, kStringType = 3, kReportType = 0x22;
constexpr uint8_t kHIDClass = 3;

uint8_t Low(unsigned value) { return static_cast<uint8_t>(value & 0xFF); }
uint8_t High(unsigned value) { return static_cast<uint8_t>(value >> 8 & 0xFF); }

// Feature reports 5 (3 bytes after the ID) and 4 (7 bytes after the ID) in a vendor collection.
const Bytes kHIDSwitchReports = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x05, 0x09, 0x01,
                                 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x03, 0xB1, 0x02,
                                 0x85, 0x04, 0x09, 0x02, 0x95, 0x07, 0xB1, 0x02, 0xC0};
// An 8-byte input and an 8-byte output report, without report IDs.
const Bytes kUSBSwitchReports = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF,
                                 0x00, 0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0x09, 0x03, 0x91, 0x02, 0xC0};

// The report length goes low byte first: 300 becomes 44, 1. It must equal the size of the report
// descriptor sent later, as the host asks for that many bytes.
Bytes HIDDescriptor(size_t reportLength) {
  return {9, 0x21, 0x11, 0x01, 0, 1, kReportType, Low(reportLength), High(reportLength)};
}

// Gives null both when the variant holds another kind of client and when the held pointer is null,
// so callers need one check.
template <typename Client, typename Variant>
Client* ClientOf(Variant& userClient) {
  auto* client = std::get_if<Client*>(&userClient);
  return client ? *client : nullptr;
}

// A host may ask for less than there is, often just the start of a descriptor to learn its full
// length. With wLength 8, the 18-byte device descriptor is cut to 8 bytes; a shorter reply is
// never padded.
void Reply(Bytes& data, Bytes reply, uint16_t wLength) {
  if (reply.size() > wLength) reply.resize(wLength);
  data = std::move(reply);
}

}  // namespace

SwitchGadget::SwitchGadget(Model model) : kind(model) {
  if (model == Model::HID) {
    // The parameter hides the member of the same name, hence this->. The client pointer belongs to
    // the model and stays valid as long as the model does.
    this->model = std::make_unique<SimulatedHIDSwitch>();
    hid = ClientOf<platform::devices::HIDDevice>(this->model->HIDDeviceEntry().userClient);
  } else {
    this->model = std::make_unique<SimulatedUSBSwitch>();
    usb = ClientOf<platform::devices::USBDevice>(this->model->USBDeviceEntry().userClient);
  }
}

Bytes SwitchGadget::DeviceDescriptor() const {
  auto id = [&](const char* key) {
    // Both at and std::get throw if the model lacks the property or holds it as another type.
    return static_cast<unsigned>(std::get<int64_t>(model->USBDeviceEntry().properties.at(key)));
  };
  unsigned vendor = id(kUSBVendorID), product = id(kUSBProductID);
  uint8_t serialIndex = usb ? usb->SerialNumberStringIndex() : 0;
  auto configurations = static_cast<uint8_t>(usb ? usb->Configurations().size() : 1);
  // USB 1.1 at full speed: the host asks no device qualifier.
  return {18, kDeviceType, 0x10, 0x01, 0, 0, 0, 64, Low(vendor), High(vendor), Low(product), High(product),
          0x00, 0x01, 0, 0, serialIndex, configurations};
}

// The model's configuration, with the HID class descriptor after each HID interface; the HID
// switch has one HID interface with an interrupt IN endpoint.
Bytes SwitchGadget::ConfigurationDescriptor(uint8_t index) const {
  Bytes model;
  if (usb) {
    auto configurations = usb->Configurations();
    // An empty result means there is no such configuration; Standard turns it into a stall.
    if (index >= configurations.size()) return {};
    model = configurations[index];
  } else {
    model = {9, kConfigurationType, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 1, kHIDClass, 0, 0, 0,
             7, 5, 0x81, kUSBInterrupt, 8, 0, 10};
  }
  // The 9-byte configuration header is copied first and its total length is set at the end, once
  // the inserted descriptors are counted.
  Bytes wire(model.begin(), model.begin() + 9);
  // Each descriptor starts with its own length, which is the step to the next; a zero length ends
  // the walk instead of looping forever. For the HID switch, 9 + 9 + 7 = 25 bytes come in, the
  // interface at 9 gains a 9-byte HID descriptor, and wire[2] becomes 34.
  for (size_t at = 9; at + 1 < model.size() && model[at] > 0; at += model[at]) {
    wire.insert(wire.end(), model.begin() + at, model.begin() + at + model[at]);
    bool hidInterface = model[at + 1] == 4 && model[at] >= 6 && model[at + 5] == kHIDClass;
    if (hidInterface) {
      // Measured after any malformation, so the announced length matches the malformed bytes that
      // are sent.
      Bytes descriptor = HIDDescriptor(ReportDescriptor().size());
      wire.insert(wire.end(), descriptor.begin(), descriptor.end());
    }
  }
  wire[2] = Low(wire.size());
  wire[3] = High(wire.size());
  return wire;
}

Bytes SwitchGadget::ReportDescriptor() const {
  // Works on a copy, so the constant tables stay whole for other gadgets.
  Bytes descriptor = kind == Model::HID ? kHIDSwitchReports : kUSBSwitchReports;
  if (malformation == Malformation::kCutShort) descriptor.resize(descriptor.size() - 3);  // inside an item
  if (malformation == Malformation::kPushLeftOpen) descriptor.push_back(0xA4);
  return descriptor;
}

int SwitchGadget::Control(const Setup& setup, Bytes& data) {
  // Bits 5 and 6 of bmRequestType hold the kind of request: 0xA1 & 0x60 is 0x20, a class request,
  // while 0x81 & 0x60 is 0, a standard one.
  if ((setup.bmRequestType & 0x60) == 0x20) return HIDClass(setup, data);
  return Standard(setup, data);
}

int SwitchGadget::Standard(const Setup& setup, Bytes& data) {
  uint8_t type = High(setup.wValue), index = Low(setup.wValue);
  if (setup.bRequest == kGetDescriptor && setup.bmRequestType == 0x80) {
    // Reply returns nothing; the comma makes 0 the result.
    if (type == kDeviceType) return Reply(data, DeviceDescriptor(), setup.wLength), 0;
    if (type == kConfigurationType) {
      Bytes descriptor = ConfigurationDescriptor(index);
      if (descriptor.empty()) return -EPIPE;
      return Reply(data, std::move(descriptor), setup.wLength), 0;
    }
    if (type == kStringType && usb) {
      // Strings come from the model, since the USB switch keeps its state in its serial number.
      // The model is not relied on to keep to wLength, so the reply is cut here.
      SetupPacket packet{setup.bmRequestType, setup.bRequest, setup.wValue, setup.wIndex, setup.wLength};
      if (usb->ControlRequest(packet, data) != kIOReturnSuccess) return -EPIPE;
      if (data.size() > setup.wLength) data.resize(setup.wLength);
      return 0;
    }
    return -EPIPE;
  }
  if (setup.bRequest == kGetDescriptor && setup.bmRequestType == 0x81 && type == kReportType) {
    return Reply(data, ReportDescriptor(), setup.wLength), 0;
  }
  if (setup.bRequest == kSetConfiguration && setup.bmRequestType == 0x00) {
    // The HID switch has the single configuration 1; 0 is also accepted, as it returns a device to
    // the unconfigured state.
    if (!usb) return index <= 1 ? 0 : -EPIPE;
    SetupPacket packet{setup.bmRequestType, setup.bRequest, setup.wValue, setup.wIndex, setup.wLength};
    return usb->ControlRequest(packet, data) == kIOReturnSuccess ? 0 : -EPIPE;
  }
  if (setup.bRequest == kGetConfiguration && setup.bmRequestType == 0x80) return Reply(data, {1}, setup.wLength), 0;
  return -EPIPE;
}

// GET_REPORT and SET_REPORT reach the HID switch's reports (the type in the high byte of
// wValue: 1 input, 2 output, 3 feature); SET_IDLE is accepted.
int SwitchGadget::HIDClass(const Setup& setup, Bytes& data) {
  if (setup.bRequest == kSetIdle) return 0;
  uint8_t reportType = High(setup.wValue);
  if (!hid || reportType < 1 || reportType > 3) return -EPIPE;
  // The wire counts report types from 1 and IOHIDReportType from 0. A wValue of 0x0305 gives type
  // 3 - 1 = 2, a feature report, with ID 5.
  auto type = static_cast<IOHIDReportType>(reportType - 1);
  uint8_t reportID = Low(setup.wValue);
  if (setup.bRequest == kGetReport && setup.bmRequestType == 0xA1) {
    Bytes report;
    if (hid->GetReport(type, reportID, setup.wLength, 0, report) != kIOReturnSuccess) return -EPIPE;
    return Reply(data, std::move(report), setup.wLength), 0;
  }
  if (setup.bRequest == kSetReport && setup.bmRequestType == 0x21) {
    return hid->SetReport(type, reportID, data, 0) == kIOReturnSuccess ? 0 : -EPIPE;
  }
  return -EPIPE;
}

int SwitchGadget::Out(uint8_t endpoint, const Bytes& data) {
  auto& interfaces = model->USBDeviceEntry().children;
  for (auto* interface : interfaces) {
    auto* pipes = ClientOf<platform::devices::USBInterface>(interface->userClient);
    if (!pipes) continue;
    for (size_t index = 0; index < pipes->Pipes().size(); ++index) {
      const auto& pipe = pipes->Pipes()[index];
      // An IN and an OUT endpoint may share a number, so the direction must match too.
      if (pipe.number == endpoint && pipe.direction == kUSBOut) {
        // Pipe references count from 1, as 0 is the default control pipe; the first entry in the
        // list is therefore pipe 1.
        return pipes->WritePipe(static_cast<UInt8>(index + 1), data) == kIOReturnSuccess ? 0 : -EPIPE;
      }
    }
  }
  return -EPIPE;
}

}  // namespace vmtest
