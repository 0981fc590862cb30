#include "iokit/IOHIDLib.h"

#include <algorithm>
#include <cstring>

#include "iokit/DeviceInterfaces.h"
#include "iokit/HeldDevices.h"

using namespace platform::iokit;

namespace {

// Call only after Begin has succeeded with kOpenDevice. std::get throws for another alternative,
// which UserClientOf prevents by pairing this interface with index 1 only.
platform::devices::HIDDevice& DeviceOf(const Call& call) {
  return *std::get<platform::devices::HIDDevice*>(call.interface->entry->userClient);
}

HRESULT QueryInterface(void* self, REFIID iid, LPVOID* ppv) {
  return QueryOwnID(self, iid, ppv, kIOHIDDeviceInterfaceID122);
}

// Opened without seizing, any number of interfaces may hold the device open; a seizing open
// holds it alone.
IOReturn OpenDevice(void* self, UInt32 options) {
  // Only the seize bit decides exclusiveness, but all the options travel on: options 1 opens
  // exclusively, options 0 shared.
  return Open(self, "open", (options & kIOHIDOptionsTypeSeizeDevice) != 0, options);
}

IOReturn CloseDevice(void* self) { return Close(self, "close"); }

IOReturn GetReport(void* self, IOHIDReportType reportType, UInt32 reportID, void* reportBuffer,
                   UInt32* reportBufferSize, UInt32 timeoutMS, IOHIDReportCallbackFunction callback, void*, void*) {
  Call call = Begin(self, "getReport", Needs::kOpenDevice);
  if (call.Ends()) return call.status;
  if (callback) return kIOReturnUnsupported;
  // The count is 3, so types 0 to 2 pass.
  if (!reportBuffer || !reportBufferSize || reportType >= kIOHIDReportTypeCount) return kIOReturnBadArgument;
  std::vector<UInt8> report;
  // On failure the caller's buffer and size stay as they were.
  if (IOReturn status = DeviceOf(call).GetReport(reportType, reportID, *reportBufferSize, timeoutMS, report))
    return status;
  // With room for 64 bytes, a reply of 8 copies 8 and reports 8; a reply of 100 is cut to 64.
  auto length = static_cast<UInt32>(std::min<size_t>(*reportBufferSize, report.size()));
  std::copy_n(report.begin(), length, static_cast<UInt8*>(reportBuffer));  // an empty reply copies nothing
  *reportBufferSize = length;
  return kIOReturnSuccess;
}

IOReturn TrySetReport(void* self, IOHIDReportType reportType, UInt32 reportID, void* reportBuffer,
                      UInt32 reportBufferSize, UInt32 timeoutMS, IOHIDReportCallbackFunction callback) {
  Call call = Begin(self, "setReport", Needs::kOpenDevice);
  if (call.Ends()) return call.status;
  if (callback) return kIOReturnUnsupported;
  if ((!reportBuffer && reportBufferSize) || reportType >= kIOHIDReportTypeCount) return kIOReturnBadArgument;
  auto* bytes = static_cast<const UInt8*>(reportBuffer);
  return DeviceOf(call).SetReport(reportType, reportID, std::vector<UInt8>(bytes, bytes + reportBufferSize), timeoutMS);
}

IOReturn SetReport(void* self, IOHIDReportType reportType, UInt32 reportID, void* reportBuffer, UInt32 reportBufferSize,
                   UInt32 timeoutMS, IOHIDReportCallbackFunction callback, void*, void*) {
  const IOReturn status = TrySetReport(self, reportType, reportID, reportBuffer, reportBufferSize, timeoutMS, callback);
  held::Transferred(status);
  return status;
}

const IOHIDDeviceInterface122 kInterface = {
    nullptr, QueryInterface, AddInterfaceReference, ReleaseInterface, OpenDevice, CloseDevice, GetReport, SetReport,
};

}  // namespace

void* platform::iokit::NewHIDDeviceInterface(std::shared_ptr<Entry> entry) {
  return NewInterface("IOHIDDeviceInterface", &kInterface, std::move(entry));
}
