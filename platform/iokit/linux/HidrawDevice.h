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
  HidrawDevice(std::string node, std::shared_ptr<BoundedCalls> calls);
  ~HidrawDevice() override;

  // The node is open from the first open to the last close; the kernel's driver keeps the
  // device, so even an exclusive open shares it with other processes.
  IOReturn Open(bool exclusive) override;
  void Close() override;
  // Feature and input reports are read with GET_REPORT, feature and output reports written
  // with SET_REPORT or the interrupt OUT endpoint; a report buffer begins with its report ID
  // when the device numbers its reports (reportID not 0). No transfer takes more than 1 s,
  // nor more than the caller's time-out.
  IOReturn GetReport(IOHIDReportType type, UInt32 reportID, UInt32 length, UInt32 timeoutMS,
                     std::vector<UInt8>& report) override;
  IOReturn SetReport(IOHIDReportType type, UInt32 reportID, const std::vector<UInt8>& report,
                     UInt32 timeoutMS) override;

  const std::string& Node() const { return node; }

 private:
  struct Handle;
  std::string node;
  std::shared_ptr<BoundedCalls> calls;
  std::shared_ptr<Handle> handle;  // while open; a call still running keeps its own reference
  int opens = 0;
};

}  // namespace platform::linux_devices
