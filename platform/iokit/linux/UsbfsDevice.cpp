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

UsbfsDevice::UsbfsDevice(libusb_context* context, const DeviceDescription& description)
    : context(context), description(description), activeConfiguration(description.activeConfiguration) {}

// The node is opened here, so that a refusal keeps its errno, and handed to libusb.
IOReturn UsbfsDevice::OpenNode(UsbfsHandle& handle) const {
  handle.fd = open(description.node.c_str(), O_RDWR | O_CLOEXEC);
  if (handle.fd < 0) return StatusOfErrno(errno, description.node);
  return StatusOfLibusb(libusb_wrap_sys_device(context, handle.fd, &handle.handle), description.node);
}

IOReturn UsbfsDevice::Open(bool) {
  if (opens > 0) {
    ++opens;
    return kIOReturnSuccess;
  }
  auto handle = std::make_unique<UsbfsHandle>();
  if (IOReturn status = OpenNode(*handle)) return status;
  opened = std::move(handle);
  opens = 1;
  return kIOReturnSuccess;
}

void UsbfsDevice::Close() {
  if (opens > 0 && --opens == 0) opened.reset();
}

IOReturn UsbfsDevice::ControlRequest(const devices::SetupPacket& setup, std::vector<UInt8>& data) {
  if (!opened) return kIOReturnNotOpen;
  bool fromDevice = (setup.bmRequestType & LIBUSB_ENDPOINT_IN) != 0;
  if (fromDevice) data.assign(setup.wLength, 0);
  if (data.size() < setup.wLength) data.resize(setup.wLength, 0);
  int result = libusb_control_transfer(opened->handle, setup.bmRequestType, setup.bRequest, setup.wValue,
                                       setup.wIndex, data.data(), setup.wLength, kTimeoutMilliseconds);
  if (result < 0) return StatusOfLibusb(result, description.node);
  if (fromDevice) data.resize(static_cast<size_t>(result));
  if (setup.bmRequestType == 0 && setup.bRequest == kSetConfiguration) activeConfiguration = setup.wValue & 0xFF;
  return kIOReturnSuccess;
}

UsbfsInterface::UsbfsInterface(UsbfsDevice& device, const InterfaceDescription& description)
    : device(device), description(description) {}

IOReturn UsbfsInterface::Open(bool exclusive) {
  if (hid) {
    if (IOReturn status = hid->Open(exclusive)) return status;
    openedThrough = hid;
    return kIOReturnSuccess;
  }
  auto handle = std::make_unique<UsbfsHandle>();
  if (IOReturn status = device.OpenNode(*handle)) return status;
  if (int result = libusb_claim_interface(handle->handle, description.number)) {
    return StatusOfLibusb(result, device.Node());
  }
  claimed = std::move(handle);
  return kIOReturnSuccess;
}

void UsbfsInterface::Close() {
  if (openedThrough) openedThrough->Close();
  openedThrough = nullptr;
  if (claimed) libusb_release_interface(claimed->handle, description.number);
  claimed.reset();
}

IOReturn UsbfsInterface::WritePipe(UInt8 pipeRef, const std::vector<UInt8>& data) {
  if (pipeRef == 0 || pipeRef > description.pipes.size()) return kIOReturnBadArgument;
  const devices::Pipe& pipe = description.pipes[pipeRef - 1];
  if (pipe.direction != kUSBOut) return kIOReturnBadArgument;
  if (openedThrough) return openedThrough->SetReport(kIOHIDReportTypeOutput, 0, data, 0);
  if (!claimed) return kIOReturnNotOpen;
  std::vector<UInt8> message = data;
  int transferred = 0;
  auto transfer = pipe.transferType == kUSBBulk ? libusb_bulk_transfer : libusb_interrupt_transfer;
  int result = transfer(claimed->handle, pipe.number, message.data(), static_cast<int>(message.size()), &transferred,
                        kTimeoutMilliseconds);
  return StatusOfLibusb(result, device.Node());
}

}  // namespace platform::linux_devices
