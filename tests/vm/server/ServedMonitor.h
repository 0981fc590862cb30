// Monitor `number` of the tests (MonitorModel::Numbered) behind an i2c-tiny-usb bridge of its
// own (serial number "monitor-N"), with the device server that plugs the bridge in.
#pragma once

#include <string>

#include "I2cTinyUsbBridge.h"
#include "MonitorModel.h"
#include "UsbipServer.h"

namespace vmtest {

struct ServedMonitor {
  ServedMonitor(int number, MonitorModel::Mode mode)
      : model(MonitorModel::Numbered(number), mode), bridge(model, BridgeSerial(number)), server(bridge) {}
  static std::string BridgeSerial(int number) { return "monitor-" + std::to_string(number); }

  MonitorModel model;
  I2cTinyUsbBridge bridge;
  UsbipServer server;  // declared last: it stops serving before the bridge and model go
};

}  // namespace vmtest
