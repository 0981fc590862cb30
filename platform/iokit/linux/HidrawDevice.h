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

  // The node is opened at the first open and kept open while the device is there, so that
  // the opens and closes around each transfer cost nothing (the kernel's driver starts the
  // device at each open of its node). Transfers still need an open. The kernel's driver keeps
  // the device, so even an exclusive open shares it with other processes.
  IOReturn Open(bool exclusive) override;
  void Close() override;
  // The HID device has gone while its tree stays: the node is closed once no open holds it.
  void LetGo();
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
  std::shared_ptr<Handle> handle;  // the open node; a call still running keeps its own reference
  int opens = 0;
  bool gone = false;
};

}  // namespace platform::linux_devices
