#include "iokit/linux/UsbfsDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "iokit/IOUSBLib.h"
#include "iokit/linux/BoundedCalls.h"
#include "iokit/linux/Errors.h"

namespace platform::linux_devices {
namespace {

constexpr UInt8 kSetConfiguration = 9;
constexpr unsigned kTimeoutMilliseconds = kTransferLimit.count();

}  // namespace

UsbfsHandle::~UsbfsHandle() {
  if (handle) libusb_close(handle);
  if (fd >= 0) close(fd);
}

// The node is opened here, so that a refusal keeps its errno, and handed to libusb.
IOReturn OpenUsbfs(libusb_context* context, const std::string& node, UsbfsHandle& opened) {
  opened.fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
  if (opened.fd < 0) return StatusOfErrno(errno, node);
  return StatusOfLibusb(libusb_wrap_sys_device(context, opened.fd, &opened.handle), node);
}

UsbfsDevice::UsbfsDevice(libusb_context* context, const DeviceDescription& description)
    : context(context), description(description) {}

IOReturn UsbfsDevice::ControlRequest(const devices::SetupPacket& setup, std::vector<UInt8>& data) {
  bool fromDevice = (setup.bmRequestType & LIBUSB_ENDPOINT_IN) != 0;
  if (setup.bmRequestType == 0 && setup.bRequest == kSetConfiguration &&
      (setup.wValue & 0xFF) == description.activeConfiguration) {
    return kIOReturnSuccess;
  }
  UsbfsHandle opened;
  if (IOReturn status = OpenUsbfs(context, description.node, opened)) return status;
  if (fromDevice) data.assign(setup.wLength, 0);
  if (data.size() < setup.wLength) data.resize(setup.wLength, 0);
  int result = libusb_control_transfer(opened.handle, setup.bmRequestType, setup.bRequest, setup.wValue,
                                       setup.wIndex, data.data(), setup.wLength, kTimeoutMilliseconds);
  if (result < 0) return StatusOfLibusb(result, description.node);
  if (fromDevice) data.resize(static_cast<size_t>(result));
  return kIOReturnSuccess;
}

UsbfsInterface::UsbfsInterface(UsbfsDevice& device, const InterfaceDescription& description, HidrawDevice* hid)
    : device(device), description(description), hid(hid) {}

IOReturn UsbfsInterface::WritePipe(UInt8 pipeRef, const std::vector<UInt8>& data) {
  if (pipeRef == 0 || pipeRef > description.pipes.size()) return kIOReturnBadArgument;
  const devices::Pipe& pipe = description.pipes[pipeRef - 1];
  if (pipe.direction != kUSBOut) return kIOReturnBadArgument;
  if (hid) return hid->SetReport(kIOHIDReportTypeOutput, 0, data);
  UsbfsHandle opened;
  const std::string& node = device.description.node;
  if (IOReturn status = OpenUsbfs(device.context, node, opened)) return status;
  if (int claimed = libusb_claim_interface(opened.handle, description.number)) return StatusOfLibusb(claimed, node);
  std::vector<UInt8> message = data;
  int transferred = 0;
  int result = pipe.transferType == kUSBBulk
                   ? libusb_bulk_transfer(opened.handle, pipe.number, message.data(), static_cast<int>(message.size()),
                                          &transferred, kTimeoutMilliseconds)
                   : libusb_interrupt_transfer(opened.handle, pipe.number, message.data(),
                                               static_cast<int>(message.size()), &transferred, kTimeoutMilliseconds);
  libusb_release_interface(opened.handle, description.number);
  return StatusOfLibusb(result, node);
}

}  // namespace platform::linux_devices
