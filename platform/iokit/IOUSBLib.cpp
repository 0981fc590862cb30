#include "iokit/IOUSBLib.h"

#include <algorithm>
#include <cstring>

#include "iokit/DeviceInterfaces.h"
#include "iokit/HeldDevices.h"

using namespace platform::iokit;
namespace devices = platform::devices;

namespace {

// The direction bit of bmRequestType: a type of 0xC0 has it set and reads from the device, 0x40
// has it clear and sends to it.
constexpr UInt8 kDeviceToHost = 0x80;
constexpr UInt8 kSetConfiguration = 9;

// Use it only once Ends() has returned false. std::get throws if the variant holds another type,
// and Leave in the registry resets it to monostate when the entry is terminated.
devices::USBDevice& ProvidedDevice(const Call& call) {
  return *std::get<devices::USBDevice*>(call.interface->entry->userClient);
}

devices::USBInterface& ProvidedInterface(const Call& call) {
  return *std::get<devices::USBInterface*>(call.interface->entry->userClient);
}

// The device's answer to one of the calls that read a value of it.
template <class T>
IOReturn Read(void* self, std::string_view name, T* value, T (devices::USBDevice::*read)() const) {
  // Begin comes ahead of the pointer check, so a call that ends early reports its own status even
  // when value is null.
  Call call = Begin(self, name, Needs::kDevice);
  if (call.Ends()) return call.status;
  if (!value) return kIOReturnBadArgument;
  *value = (ProvidedDevice(call).*read)();
  return kIOReturnSuccess;
}

namespace usbDevice {

HRESULT QueryInterface(void* self, REFIID iid, LPVOID* ppv) {
  return QueryOwnID(self, iid, ppv, kIOUSBDeviceInterfaceID);
}

IOReturn OpenDevice(void* self) { return Open(self, "USBDeviceOpen", true); }

IOReturn CloseDevice(void* self) { return Close(self, "USBDeviceClose"); }

IOReturn GetDeviceVendor(void* self, UInt16* devVendor) {
  return Read(self, "GetDeviceVendor", devVendor, &devices::USBDevice::VendorID);
}

IOReturn GetDeviceProduct(void* self, UInt16* devProduct) {
  return Read(self, "GetDeviceProduct", devProduct, &devices::USBDevice::ProductID);
}

IOReturn GetSerialNumberStringIndex(void* self, UInt8* si) {
  return Read(self, "USBGetSerialNumberStringIndex", si, &devices::USBDevice::SerialNumberStringIndex);
}

IOReturn DeviceRequest(void* self, IOUSBDevRequest* req) {
  Call call = Begin(self, "DeviceRequest", Needs::kOpenDevice);
  if (call.Ends()) return call.status;
  // A null pData is accepted only together with a wLength of 0, a request without a data stage.
  if (!req || (req->wLength && !req->pData)) return kIOReturnBadArgument;
  // Cleared before the request goes out, so that a failed one leaves a count of 0 and not the
  // caller's old value.
  req->wLenDone = 0;
  devices::SetupPacket setup{req->bmRequestType, req->bRequest, req->wValue, req->wIndex, req->wLength};
  auto* bytes = static_cast<UInt8*>(req->pData);
  bool toHost = req->bmRequestType & kDeviceToHost;
  std::vector<UInt8> data;
  // Outgoing bytes are copied in before the request; for a read, data starts empty and
  // ControlRequest fills it.
  if (!toHost) data.assign(bytes, bytes + req->wLength);
  if (IOReturn status = ProvidedDevice(call).ControlRequest(setup, data)) return status;
  // A reply is cut to the caller's buffer: with wLength 64, a reply of 18 bytes copies 18 and one
  // of 100 copies 64. A successful write counts the whole wLength as done.
  UInt32 length = toHost ? static_cast<UInt32>(std::min<size_t>(req->wLength, data.size())) : req->wLength;
  if (toHost) std::copy_n(data.begin(), length, bytes);  // an empty reply copies nothing
  req->wLenDone = length;
  return kIOReturnSuccess;
}

IOReturn GetNumberOfConfigurations(void* self, UInt8* numConfig) {
  Call call = Begin(self, "GetNumberOfConfigurations", Needs::kDevice);
  if (call.Ends()) return call.status;
  // The count is capped because the result is one byte: 300 configurations would otherwise wrap to
  // 44.
  if (!numConfig) return kIOReturnBadArgument;
  *numConfig = static_cast<UInt8>(std::min<size_t>(call.interface->configurations.size(), 255));
  return kIOReturnSuccess;
}

// A descriptor too short to hold its header is never handed out.
IOReturn GetConfigurationDescriptorPtr(void* self, UInt8 configIndex, IOUSBConfigurationDescriptorPtr* desc) {
  Call call = Begin(self, "GetConfigurationDescriptorPtr", Needs::kDevice);
  if (call.Ends()) return call.status;
  auto& configurations = call.interface->configurations;
  if (!desc || configIndex >= configurations.size()) return kIOReturnBadArgument;
  // This has to stay a reference: the pointer handed out leads into the bytes owned by the
  // interface object, and a local copy would be gone on return.
  auto& descriptor = configurations[configIndex];
  // The packed header takes 9 bytes, so a descriptor of 8 fails here.
  if (descriptor.size() < sizeof(IOUSBConfigurationDescriptor)) return kIOReturnError;
  *desc = reinterpret_cast<IOUSBConfigurationDescriptorPtr>(descriptor.data());
  return kIOReturnSuccess;
}

// Selecting the configuration already active asks nothing of the device: a real one refuses
// the request while drivers hold its interfaces.
IOReturn SetConfiguration(void* self, UInt8 configNum) {
  Call call = Begin(self, "SetConfiguration", Needs::kOpenDevice);
  if (call.Ends()) return call.status;
  // Configuration 0 never takes this shortcut, so unconfiguring is always sent as a request.
  if (configNum != 0 && configNum == ProvidedDevice(call).ActiveConfiguration()) {
    call.interface->entry->unconfigured = false;
    return kIOReturnSuccess;
  }
  std::vector<UInt8> none;
  IOReturn status = ProvidedDevice(call).ControlRequest({0x00, kSetConfiguration, configNum, 0, 0}, none);
  // The flag follows the device only on success; a refused request leaves the interfaces as
  // visible as they were.
  if (status == kIOReturnSuccess) call.interface->entry->unconfigured = configNum == 0;
  return status;
}

// A field set to kIOUSBFindInterfaceDontCare passes even if the entry lacks the property; any
// other value needs the property to be there and to be an equal integer. Asking for class 3 with
// the other three fields at 0xFFFF thus accepts every interface whose class is 3.
bool Fits(const Entry& interface, const IOUSBFindInterfaceRequest& request) {
  auto fits = [&](UInt16 wanted, const char* key) {
    if (wanted == kIOUSBFindInterfaceDontCare) return true;
    auto found = interface.properties.find(key);
    return found != interface.properties.end() && found->second == devices::Property(int64_t{wanted});
  };
  return fits(request.bInterfaceClass, kUSBInterfaceClass) && fits(request.bInterfaceSubClass, kUSBInterfaceSubClass) &&
         fits(request.bInterfaceProtocol, kUSBInterfaceProtocol) &&
         fits(request.bAlternateSetting, kUSBAlternateSetting);
}

IOReturn CreateInterfaceIterator(void* self, IOUSBFindInterfaceRequest* req, io_iterator_t* iter) {
  Call call = Begin(self, "CreateInterfaceIterator", Needs::kDevice);
  if (call.Ends()) return call.status;
  if (!req || !iter) return kIOReturnBadArgument;
  const Entry& device = *call.interface->entry;
  std::vector<std::shared_ptr<Entry>> interfaces;
  for (auto& child : device.children) {
    auto interface = child.lock();
    // Children are held weakly, so one may already be gone. An unconfigured device still gets a
    // valid iterator and success, just with nothing in it.
    if (interface && !device.unconfigured && interface->className == kIOUSBInterfaceClassName && Fits(*interface, *req))
      interfaces.push_back(interface);
  }
  *iter = NewIterator(std::move(interfaces));
  return kIOReturnSuccess;
}

// The initialisers are positional: their order must follow the function pointers in
// IOUSBDeviceInterface182, and the leading nullptr fills the reserved slot of IUNKNOWN_C_GUTS.
const IOUSBDeviceInterface182 kInterface = {
    nullptr,
    QueryInterface,
    AddInterfaceReference,
    ReleaseInterface,
    OpenDevice,
    CloseDevice,
    GetDeviceVendor,
    GetDeviceProduct,
    GetSerialNumberStringIndex,
    DeviceRequest,
    GetNumberOfConfigurations,
    GetConfigurationDescriptorPtr,
    SetConfiguration,
    CreateInterfaceIterator,
};

}  // namespace usbDevice

namespace usbInterface {

HRESULT QueryInterface(void* self, REFIID iid, LPVOID* ppv) {
  return QueryOwnID(self, iid, ppv, kIOUSBInterfaceInterfaceID182);
}

IOReturn OpenInterface(void* self) { return Open(self, "USBInterfaceOpen", true); }

IOReturn CloseInterface(void* self) { return Close(self, "USBInterfaceClose"); }

IOReturn GetNumEndpoints(void* self, UInt8* intfNumEndpoints) {
  Call call = Begin(self, "GetNumEndpoints", Needs::kDevice);
  if (call.Ends()) return call.status;
  if (!intfNumEndpoints) return kIOReturnBadArgument;
  *intfNumEndpoints = static_cast<UInt8>(std::min<size_t>(ProvidedInterface(call).Pipes().size(), 255));
  return kIOReturnSuccess;
}

// The pipe of the index on a live interface whose device is present, else null.
const devices::Pipe* PipeOf(void* self, UInt8 pipeRef) {
  // GetPipeProperties calls this before Begin has looked at self, so a null handle, a missing
  // object and an emptied userClient are all ruled out here, with get_if because std::get would
  // throw.
  auto* handle = static_cast<InterfaceHandle*>(self);
  if (!handle || !handle->object) return nullptr;
  auto* provided = std::get_if<devices::USBInterface*>(&handle->object->entry->userClient);
  // References count from 1: with three pipes, 1 to 3 give elements 0 to 2, while 0 and 4 give
  // null.
  if (!provided || pipeRef == 0 || pipeRef > (*provided)->Pipes().size()) return nullptr;
  return &(*provided)->Pipes()[pipeRef - 1];
}

// The fault object is the pipe itself, so that a test can fail one pipe of an interface.
IOReturn GetPipeProperties(void* self, UInt8 pipeRef, UInt8* direction, UInt8* number, UInt8* transferType,
                           UInt16* maxPacketSize, UInt8* interval) {
  // Looked up first because Begin takes the pipe as its fault object. A null pipe is reported only
  // after Begin's own status has had its turn.
  const devices::Pipe* pipe = PipeOf(self, pipeRef);
  Call call = Begin(self, "GetPipeProperties", Needs::kOpenDevice, pipe);
  if (call.Ends()) return call.status;
  if (!pipe || !direction || !number || !transferType || !maxPacketSize || !interval) return kIOReturnBadArgument;
  *direction = pipe->direction;
  *number = pipe->number;
  *transferType = pipe->transferType;
  *maxPacketSize = pipe->maxPacketSize;
  *interval = pipe->interval;
  return kIOReturnSuccess;
}

IOReturn TryWritePipe(void* self, UInt8 pipeRef, void* buf, UInt32 size) {
  Call call = Begin(self, "WritePipe", Needs::kOpenDevice);
  if (call.Ends()) return call.status;
  const devices::Pipe* pipe = PipeOf(self, pipeRef);
  if (!pipe || pipe->direction != kUSBOut || (!buf && size)) return kIOReturnBadArgument;
  auto* bytes = static_cast<const UInt8*>(buf);
  return ProvidedInterface(call).WritePipe(pipeRef, std::vector<UInt8>(bytes, bytes + size));
}

IOReturn WritePipe(void* self, UInt8 pipeRef, void* buf, UInt32 size) {
  const IOReturn status = TryWritePipe(self, pipeRef, buf, size);
  held::Transferred(status);
  return status;
}

const IOUSBInterfaceInterface182 kInterface = {
    nullptr,        QueryInterface,  AddInterfaceReference, ReleaseInterface, OpenInterface,
    CloseInterface, GetNumEndpoints, GetPipeProperties,     WritePipe,
};

}  // namespace usbInterface
}  // namespace

void* platform::iokit::NewUSBDeviceInterface(std::shared_ptr<Entry> entry) {
  // Read before the entry is moved away below, which leaves the pointer null. The copy then goes
  // to the interface object, where GetConfigurationDescriptorPtr points into it.
  auto configurations = std::get<devices::USBDevice*>(entry->userClient)->Configurations();
  void* self = NewInterface("IOUSBDeviceInterface", &usbDevice::kInterface, std::move(entry));
  static_cast<InterfaceHandle*>(self)->object->configurations = std::move(configurations);
  return self;
}

void* platform::iokit::NewUSBInterfaceInterface(std::shared_ptr<Entry> entry) {
  return NewInterface("IOUSBInterfaceInterface", &usbInterface::kInterface, std::move(entry));
}
