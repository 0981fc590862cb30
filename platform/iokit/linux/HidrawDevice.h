// A HID device the kernel's HID driver holds, driven through its hidraw node with hidapi.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "iokit/devices/DeviceTree.h"
#include "iokit/linux/BoundedCalls.h"

namespace platform::linux_devices {

class HidrawDevice : public devices::HIDDevice {
 public:
  // reportLength: the most a report read asks for, the report ID byte included.
  HidrawDevice(std::string node, size_t reportLength, std::shared_ptr<BoundedCalls> calls);

  // Feature and input reports are read with GET_REPORT, feature and output reports written
  // with SET_REPORT or the interrupt OUT endpoint; a report buffer begins with its report ID
  // when the device numbers its reports (reportID not 0).
  IOReturn GetReport(IOHIDReportType type, UInt32 reportID, std::vector<UInt8>& report) override;
  IOReturn SetReport(IOHIDReportType type, UInt32 reportID, const std::vector<UInt8>& report) override;

  const std::string& Node() const { return node; }

 private:
  std::string node;
  size_t reportLength;
  std::shared_ptr<BoundedCalls> calls;
};

}  // namespace platform::linux_devices
