/*
 * Answers the control transfers of a simulated USB-I2C bridge. Control sends vendor requests to
 * Vendor and the rest to Standard, which serves fixed descriptors. An I2C request is handed to the
 * monitor within the same call, and whether it acknowledged is kept in status until the next I2C
 * request, for the host to fetch separately. Handlers return 0 when the transfer completes and
 * -EPIPE to stall it.
 */
#include "I2cTinyUsbBridge.h"

#include <cerrno>

namespace vmtest {
namespace {

constexpr uint16_t kVendor = 0x0403, kProduct = 0xC631;
constexpr uint8_t kGetDescriptor = 6, kSetConfiguration = 9, kGetConfiguration = 8;
constexpr uint8_t kDeviceType = 1, kConfigurationType = 2, kStringType = 3;
constexpr uint8_t kEcho = 0, kGetFunc = 1, kSetDelay = 2, kGetStatus = 3, kI2cIo = 4;
constexpr uint8_t kStatusAck = 1, kStatusNak = 2;  // and 0: idle, nothing transferred yet
// I2C_FUNC_I2C and the SMBus commands the driver emulates on it.
constexpr uint32_t kFunctionality = 0x0EFF0009;
constexpr uint16_t kI2cRead = 1;  // I2C_M_RD in wValue

uint8_t Low(unsigned value) { return static_cast<uint8_t>(value & 0xFF); }
uint8_t High(unsigned value) { return static_cast<uint8_t>(value >> 8 & 0xFF); }

// A host may ask for just the start of a descriptor, so the reply is cut to wLength; a shorter
// reply is sent as it is, without padding.
void Reply(Bytes& data, Bytes reply, uint16_t wLength) {
  if (reply.size() > wLength) reply.resize(wLength);
  data = std::move(reply);
}

Bytes StringDescriptor(const std::string& text) {
  // The length byte counts the two header bytes and two per letter: "monitor-1" gives 20. It holds
  // for at most 126 characters, and the zero high bytes make UTF-16 of ASCII text only.
  Bytes descriptor = {static_cast<uint8_t>(2 + 2 * text.size()), kStringType};
  for (char letter : text) descriptor.insert(descriptor.end(), {static_cast<uint8_t>(letter), 0});
  return descriptor;
}

}  // namespace

I2cTinyUsbBridge::I2cTinyUsbBridge(MonitorModel& monitor, std::string serial)
    : monitor(monitor), serial(std::move(serial)) {}

int I2cTinyUsbBridge::Control(const Setup& setup, Bytes& data) {
  // Bits 5 and 6 hold the request's type: 0xC1 masks to 0x40, vendor, while 0x80 masks to 0,
  // standard. Class requests reach Standard too and are stalled there.
  if ((setup.bmRequestType & 0x60) == 0x40) return Vendor(setup, data);
  return Standard(setup, data);
}

int I2cTinyUsbBridge::Out(uint8_t, const Bytes&) { return -EPIPE; }

int I2cTinyUsbBridge::Standard(const Setup& setup, Bytes& data) {
  uint8_t type = High(setup.wValue), index = Low(setup.wValue);
  if (setup.bRequest == kGetDescriptor && setup.bmRequestType == 0x80) {
    if (type == kDeviceType) {
      // USB 1.1 at full speed, vendor class, version 2.05; strings 1 to 3.
      return Reply(data,
                   {18, kDeviceType, 0x10, 0x01, 0xFF, 0, 0, 64, Low(kVendor), High(kVendor), Low(kProduct),
                    High(kProduct), 0x05, 0x02, 1, 2, 3, 1},
                   setup.wLength),
             0;
    }
    if (type == kConfigurationType && index == 0) {
      // The total length of 18 covers the 9-byte configuration and the 9-byte interface
      // descriptor, which declares no endpoints.
      return Reply(data, {9, kConfigurationType, 18, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 0, 0xFF, 0, 0, 0},
                   setup.wLength),
             0;
    }
    if (type == kStringType) {
      // The positions must match string indexes 1, 2 and 3 in the device descriptor. Index 0 is
      // answered with the language list instead.
      const std::string strings[] = {"", "Orrendel tests", "i2c-tiny-usb", serial};
      if (index == 0) return Reply(data, {4, kStringType, 0x09, 0x04}, setup.wLength), 0;
      if (index > 3) return -EPIPE;
      return Reply(data, StringDescriptor(strings[index]), setup.wLength), 0;
    }
    return -EPIPE;
  }
  if (setup.bRequest == kSetConfiguration && setup.bmRequestType == 0x00) return index <= 1 ? 0 : -EPIPE;
  if (setup.bRequest == kGetConfiguration && setup.bmRequestType == 0x80) return Reply(data, {1}, setup.wLength), 0;
  return -EPIPE;
}

// A NAK is no stall: the transfer completes, and GET_STATUS tells it.
int I2cTinyUsbBridge::Vendor(const Setup& setup, Bytes& data) {
  bool in = setup.bmRequestType & 0x80;
  switch (setup.bRequest) {
    case kEcho:
      return Reply(data, {Low(setup.wValue), High(setup.wValue)}, setup.wLength), 0;
    case kGetFunc:
      return Reply(data,
                   {Low(kFunctionality), High(kFunctionality), Low(kFunctionality >> 16), High(kFunctionality >> 16)},
                   setup.wLength),
             0;
    case kSetDelay:
      return 0;
    case kGetStatus:
      return Reply(data, {status}, setup.wLength), 0;
    default:
      break;
  }
  // Requests 4 to 7 are handled alike, each as a complete transfer to the monitor.
  if (setup.bRequest < kI2cIo || setup.bRequest > kI2cIo + 3) return -EPIPE;
  auto address = static_cast<uint8_t>(setup.wIndex & 0x7F);
  bool read = setup.wValue & kI2cRead;
  // The read flag in wValue must agree with the direction of the USB transfer; a mismatch stalls
  // before the monitor sees anything and leaves status as it was.
  if (read != in) return -EPIPE;
  bool acknowledged;
  if (read) {
    // The monitor fills the buffer to its size, so it must have the requested length beforehand.
    data.assign(setup.wLength, 0);
    acknowledged = monitor.Read(address, data);
  } else {
    acknowledged = monitor.Write(address, data);
  }
  status = acknowledged ? kStatusAck : kStatusNak;
  return 0;
}

}  // namespace vmtest
