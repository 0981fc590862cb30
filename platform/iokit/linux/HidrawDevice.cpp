#include "iokit/linux/HidrawDevice.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "iokit/linux/Errors.h"

namespace platform::linux_devices {
namespace {

// An open hidapi device, closed with the handle.
struct Handle {
  hid_device* device = nullptr;
  ~Handle() {
    if (device) hid_close(device);
  }
};

// Opens the node; the node is tried with open(2) first, so that a refusal keeps its errno.
IOReturn Open(const std::string& node, Handle& handle) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { hid_init(); });
  int fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return StatusOfErrno(errno, node);
  close(fd);
  handle.device = hid_open_path(node.c_str());
  return handle.device ? kIOReturnSuccess : kIOReturnNoDevice;
}

// hidapi gives -1 for a failure, and errno says why.
IOReturn StatusOfResult(int result, int error, const std::string& node) {
  if (result >= 0) return kIOReturnSuccess;
  return error == 0 ? kIOReturnError : StatusOfErrno(error, node);
}

}  // namespace

HidrawDevice::HidrawDevice(std::string node, size_t reportLength, std::shared_ptr<BoundedCalls> calls)
    : node(std::move(node)), reportLength(std::max<size_t>(reportLength, 2)), calls(std::move(calls)) {}

IOReturn HidrawDevice::GetReport(IOHIDReportType type, UInt32 reportID, std::vector<UInt8>& report) {
  if ((type != kIOHIDReportTypeFeature && type != kIOHIDReportTypeInput) || reportID > 0xFF) return kIOReturnBadArgument;
  auto buffer = std::make_shared<std::vector<UInt8>>(reportLength + (reportID == 0 ? 1 : 0));
  (*buffer)[0] = static_cast<UInt8>(reportID);
  auto length = std::make_shared<int>(0);
  // Opening waits while another call on the node is in the kernel, so it is bounded too.
  IOReturn status = calls->Run([buffer, length, type, node = node] {
    Handle handle;
    if (IOReturn opened = Open(node, handle)) return opened;
    errno = 0;
    *length = type == kIOHIDReportTypeFeature ? hid_get_feature_report(handle.device, buffer->data(), buffer->size())
                                              : hid_get_input_report(handle.device, buffer->data(), buffer->size());
    return StatusOfResult(*length, errno, node);
  });
  if (status != kIOReturnSuccess) return status;
  // An unnumbered report comes back behind a 0 byte.
  size_t skip = reportID == 0 ? 1 : 0;
  size_t received = std::min(static_cast<size_t>(*length), buffer->size());
  report.assign(buffer->begin() + static_cast<long>(std::min(skip, received)),
                buffer->begin() + static_cast<long>(received));
  return kIOReturnSuccess;
}

IOReturn HidrawDevice::SetReport(IOHIDReportType type, UInt32 reportID, const std::vector<UInt8>& report) {
  if ((type != kIOHIDReportTypeFeature && type != kIOHIDReportTypeOutput) || reportID > 0xFF) return kIOReturnBadArgument;
  // hidapi wants the report ID first, 0 for an unnumbered report (the kernel drops it).
  auto buffer = std::make_shared<std::vector<UInt8>>();
  if (reportID == 0) buffer->push_back(0);
  buffer->insert(buffer->end(), report.begin(), report.end());
  return calls->Run([buffer, type, node = node] {
    Handle handle;
    if (IOReturn opened = Open(node, handle)) return opened;
    errno = 0;
    int result = type == kIOHIDReportTypeFeature ? hid_send_feature_report(handle.device, buffer->data(), buffer->size())
                                                 : hid_write(handle.device, buffer->data(), buffer->size());
    return StatusOfResult(result, errno, node);
  });
}

}  // namespace platform::linux_devices
