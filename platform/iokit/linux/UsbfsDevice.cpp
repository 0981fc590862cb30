/*
 * Carries control requests and OUT pipe writes to a device through libusb. HeldHandle makes the
 * one handle that the device and its interfaces share; the device's Open and Close merely count,
 * and ControlRequest needs a count above 0. An interface opens either through its HID device or by
 * a claim on the shared handle, and WritePipe follows the path that open took. Device transfers
 * run in bounded calls whose lambdas own the handle and buffers, as a call given up on may still
 * use them.
 */
#include "iokit/linux/UsbfsDevice.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "iokit/IOUSBLib.h"
#include "iokit/linux/BoundedCalls.h"
#include "iokit/linux/Errors.h"

namespace platform::linux_devices {
namespace {

constexpr UInt8 kSetConfiguration = 9;
constexpr unsigned kTimeoutMilliseconds = kTransferLimit.count();

}  // namespace

UsbContext StartLibusb() {
  libusb_context* started = nullptr;
  if (libusb_init(&started) != LIBUSB_SUCCESS) return nullptr;
  return UsbContext(started, libusb_exit);
}

// libusb does not close a descriptor it was given to wrap, so it is closed here, after the libusb
// handle that uses it. The context is released after this body.
UsbfsHandle::~UsbfsHandle() {
  if (handle) libusb_close(handle);
  if (fd >= 0) close(fd);
}

UsbfsDevice::UsbfsDevice(UsbContext context, const DeviceDescription& description, std::shared_ptr<BoundedCalls> calls)
    : context(std::move(context)),
      description(description),
      calls(std::move(calls)),
      activeConfiguration(description.activeConfiguration) {}

// The node is opened here, so that a refusal keeps its errno, and handed to libusb.
IOReturn UsbfsDevice::HeldHandle(std::shared_ptr<UsbfsHandle>& handle) {
  if (held) {
    handle = held;
    return kIOReturnSuccess;
  }
  // Filled aside and stored in held on success alone, so a failed open is tried afresh next time.
  // After a partial failure the destructor closes what was opened.
  auto opening = std::make_shared<UsbfsHandle>();
  opening->context = context;
  IOReturn status = calls->Run([opening, node = description.node] {
    opening->fd = open(node.c_str(), O_RDWR | O_CLOEXEC);
    if (opening->fd < 0) return StatusOfErrno(errno, node);
    return StatusOfLibusb(libusb_wrap_sys_device(opening->context.get(), opening->fd, &opening->handle), node);
  });
  if (status != kIOReturnSuccess) return status;
  held = std::move(opening);
  handle = held;
  return kIOReturnSuccess;
}

IOReturn UsbfsDevice::Open(bool) {
  std::shared_ptr<UsbfsHandle> handle;
  if (IOReturn status = HeldHandle(handle)) return status;
  ++opens;
  return kIOReturnSuccess;
}

// The handle stays in held even at a count of 0; a surplus close is ignored.
void UsbfsDevice::Close() {
  if (opens > 0) --opens;
}

IOReturn UsbfsDevice::ControlRequest(const devices::SetupPacket& setup, std::vector<UInt8>& data) {
  if (opens == 0) return kIOReturnNotOpen;
  bool fromDevice = (setup.bmRequestType & LIBUSB_ENDPOINT_IN) != 0;
  auto buffer = std::make_shared<std::vector<UInt8>>(fromDevice ? std::vector<UInt8>() : data);
  // libusb reads or fills wLength bytes, so the buffer must hold that many: 3 bytes sent with a
  // wLength of 8 are followed by 5 zeros.
  buffer->resize(std::max<size_t>(buffer->size(), setup.wLength), 0);
  auto received = std::make_shared<int>(0);
  IOReturn status = calls->Run([handle = held, buffer, received, setup, node = description.node] {
    *received = libusb_control_transfer(handle->handle, setup.bmRequestType, setup.bRequest, setup.wValue,
                                        setup.wIndex, buffer->data(), setup.wLength, kTimeoutMilliseconds);
    return *received < 0 ? StatusOfLibusb(*received, node) : kIOReturnSuccess;
  });
  if (status != kIOReturnSuccess) return status;
  // A short reply shortens the data: 18 bytes received for a wLength of 255 give 18.
  if (fromDevice) data.assign(buffer->begin(), buffer->begin() + std::min<long>(*received, setup.wLength));
  // Request type 0 is a standard request to the device itself; the cached configuration follows
  // only once the request has succeeded.
  if (setup.bmRequestType == 0 && setup.bRequest == kSetConfiguration) activeConfiguration = setup.wValue & 0xFF;
  return kIOReturnSuccess;
}

UsbfsInterface::UsbfsInterface(UsbfsDevice& device, const InterfaceDescription& description)
    : device(device), description(description) {}

IOReturn UsbfsInterface::Open(bool exclusive) {
  if (hid) {
    if (IOReturn status = hid->Open(exclusive)) return status;
    // Remembered apart from hid, which SetHID may change while the interface is open; writes and
    // the close must reach the device that was opened.
    openedThrough = hid;
    return kIOReturnSuccess;
  }
  std::shared_ptr<UsbfsHandle> handle;
  if (IOReturn status = device.HeldHandle(handle)) return status;
  if (int result = libusb_claim_interface(handle->handle, description.number)) {
    return StatusOfLibusb(result, device.Node());
  }
  claimed = std::move(handle);
  return kIOReturnSuccess;
}

void UsbfsInterface::Close() {
  if (openedThrough) openedThrough->Close();
  openedThrough = nullptr;
  // Released while claimed still keeps the handle alive.
  if (claimed) libusb_release_interface(claimed->handle, description.number);
  claimed.reset();
}

IOReturn UsbfsInterface::WritePipe(UInt8 pipeRef, const std::vector<UInt8>& data) {
  // Pipe references count from 1, with 0 the default pipe: with two pipes, 1 and 2 pass and 3 is
  // refused.
  if (pipeRef == 0 || pipeRef > description.pipes.size()) return kIOReturnBadArgument;
  const devices::Pipe& pipe = description.pipes[pipeRef - 1];
  if (pipe.direction != kUSBOut) return kIOReturnBadArgument;
  if (openedThrough) return openedThrough->SetReport(kIOHIDReportTypeOutput, 0, data, 0);
  if (!claimed) return kIOReturnNotOpen;
  auto message = std::make_shared<std::vector<UInt8>>(data);
  auto transfer = pipe.transferType == kUSBBulk ? libusb_bulk_transfer : libusb_interrupt_transfer;
  // An OUT endpoint's address has its top bit clear, so the pipe number serves as the address.
  return device.Calls().Run([handle = claimed, message, transfer, endpoint = pipe.number, node = device.Node()] {
    int transferred = 0;
    int result = transfer(handle->handle, endpoint, message->data(), static_cast<int>(message->size()), &transferred,
                          kTimeoutMilliseconds);
    return StatusOfLibusb(result, node);
  });
}

}  // namespace platform::linux_devices
