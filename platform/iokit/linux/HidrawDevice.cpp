#include "iokit/linux/HidrawDevice.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "iokit/linux/Errors.h"

namespace platform::linux_devices {

// An open hidapi device, closed with the handle.
struct HidrawDevice::Handle {
  hid_device* device = nullptr;
  ~Handle() {
    if (device) hid_close(device);
  }
};

namespace {

// The node is tried with open(2) first, so that a refusal keeps its errno. That descriptor is
// closed only once hidapi has its own, so the driver does not stop and start the device in between.
IOReturn OpenNode(const std::string& node, hid_device*& device) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { hid_init(); });
  int fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return StatusOfErrno(errno, node);
  device = hid_open_path(node.c_str());
  close(fd);
  return device ? kIOReturnSuccess : kIOReturnNoDevice;
}

// hidapi gives -1 for a failure, and errno says why.
IOReturn StatusOfResult(int result, int error, const std::string& node) {
  if (result >= 0) return kIOReturnSuccess;
  return error == 0 ? kIOReturnError : StatusOfErrno(error, node);
}

std::chrono::milliseconds LimitOf(UInt32 timeoutMS) {
  if (timeoutMS == 0) return kTransferLimit;
  return std::min(kTransferLimit, std::chrono::milliseconds(timeoutMS));
}

}  // namespace

HidrawDevice::HidrawDevice(std::string node, std::shared_ptr<BoundedCalls> calls)
    : node(std::move(node)), calls(std::move(calls)) {}

HidrawDevice::~HidrawDevice() = default;

// Opening waits while another call on the node is in the kernel, so it is bounded too.
IOReturn HidrawDevice::Open(bool) {
  if (handle) {
    ++opens;
    return kIOReturnSuccess;
  }
  auto opening = std::make_shared<Handle>();
  IOReturn status = calls->Run([opening, node = node] { return OpenNode(node, opening->device); });
  if (status != kIOReturnSuccess) return status;
  handle = std::move(opening);
  opens = 1;
  return kIOReturnSuccess;
}

void HidrawDevice::Close() {
  if (opens > 0 && --opens == 0 && gone) handle.reset();
}

void HidrawDevice::LetGo() {
  gone = true;
  if (opens == 0) handle.reset();
}

IOReturn HidrawDevice::GetReport(IOHIDReportType type, UInt32 reportID, UInt32 length, UInt32 timeoutMS,
                                 std::vector<UInt8>& report) {
  if ((type != kIOHIDReportTypeFeature && type != kIOHIDReportTypeInput) || reportID > 0xFF) return kIOReturnBadArgument;
  if (opens == 0) return kIOReturnNotOpen;
  // An unnumbered report comes back behind a 0 byte.
  size_t skip = reportID == 0 ? 1 : 0;
  auto buffer = std::make_shared<std::vector<UInt8>>(std::max<size_t>(length + skip, 1));
  (*buffer)[0] = static_cast<UInt8>(reportID);
  auto received = std::make_shared<int>(0);
  IOReturn status = calls->Run(
      [handle = handle, buffer, received, type, node = node] {
        errno = 0;
        *received = type == kIOHIDReportTypeFeature
                        ? hid_get_feature_report(handle->device, buffer->data(), buffer->size())
                        : hid_get_input_report(handle->device, buffer->data(), buffer->size());
        return StatusOfResult(*received, errno, node);
      },
      LimitOf(timeoutMS));
  if (status != kIOReturnSuccess) return status;
  size_t end = std::min(static_cast<size_t>(*received), buffer->size());
  report.assign(buffer->begin() + static_cast<long>(std::min(skip, end)), buffer->begin() + static_cast<long>(end));
  return kIOReturnSuccess;
}

IOReturn HidrawDevice::SetReport(IOHIDReportType type, UInt32 reportID, const std::vector<UInt8>& report,
                                 UInt32 timeoutMS) {
  if ((type != kIOHIDReportTypeFeature && type != kIOHIDReportTypeOutput) || reportID > 0xFF) return kIOReturnBadArgument;
  if (opens == 0) return kIOReturnNotOpen;
  // hidapi wants the report ID first, 0 for an unnumbered report (the kernel drops it).
  const size_t idBytes = reportID == 0 ? 1 : 0;
  auto buffer = std::make_shared<std::vector<UInt8>>(idBytes + report.size(), UInt8{0});
  std::copy(report.begin(), report.end(), buffer->begin() + static_cast<long>(idBytes));
  return calls->Run(
      [handle = handle, buffer, type, node = node] {
        errno = 0;
        int result = type == kIOHIDReportTypeFeature
                         ? hid_send_feature_report(handle->device, buffer->data(), buffer->size())
                         : hid_write(handle->device, buffer->data(), buffer->size());
        return StatusOfResult(result, errno, node);
      },
      LimitOf(timeoutMS));
}

}  // namespace platform::linux_devices
