// A USB-I2C bridge of the i2c-tiny-usb kind (USB 0403:c631, one vendor-class interface, ep0
// only), which the kernel's i2c-tiny-usb driver makes an I2C adapter of (/dev/i2c-N through
// i2c-dev), with a monitor on its bus. Its protocol is vendor control requests: ECHO, GET_FUNC,
// SET_DELAY, GET_STATUS (of the last transfer: idle, ACK, NAK) and I2C_IO (wIndex the 7-bit
// address, wValue bit 0 set for a read, the data in the transfer).
#pragma once

#include <string>

#include "MonitorModel.h"
#include "WireDevice.h"

namespace vmtest {

class I2cTinyUsbBridge : public WireDevice {
 public:
  // `serial` is the bridge's USB serial number string, to tell bridges apart in sysfs.
  I2cTinyUsbBridge(MonitorModel& monitor, std::string serial);

  int Control(const Setup& setup, Bytes& data) override;
  int Out(uint8_t endpoint, const Bytes& data) override;

 private:
  int Standard(const Setup& setup, Bytes& data);
  int Vendor(const Setup& setup, Bytes& data);

  MonitorModel& monitor;
  const std::string serial;
  uint8_t status = 0;  // of the last I2C transfer: 0 idle, 1 ACK, 2 NAK
};

}  // namespace vmtest
