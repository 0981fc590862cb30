/*
 * Creates plug-in objects for registry entries and lets each one hand out the device interface of
 * its entry's user client. The creation call and QueryInterface both consult the same UserClient
 * record: the first checks the plug-in type against it, the second the interface ID before calling
 * its create function. Both turn away a terminated entry.
 */
#include "iokit/IOCFPlugIn.h"

#include <optional>

#include "iokit/DeviceInterfaces.h"
#include "iokit/IOHIDLib.h"
#include "iokit/IOUSBLib.h"
#include "system/Faults.h"

using namespace platform::iokit;
namespace faults = platform::faults;

namespace {

// What an entry's user client offers: the plug-in type and the device interface it creates.
struct UserClient {
  CFUUIDRef pluginType;
  CFUUIDRef interfaceID;
  void* (*create)(std::shared_ptr<Entry> entry);
};

// The cases follow the order of alternatives in the entry's userClient variant, so reordering that
// variant without these numbers would pair a device with the wrong interface. An index outside 1
// to 3 offers no plug-in.
std::optional<UserClient> UserClientOf(const Entry& entry) {
  switch (entry.userClient.index()) {
    case 1:
      return UserClient{kIOHIDDeviceUserClientTypeID, kIOHIDDeviceInterfaceID122, NewHIDDeviceInterface};
    case 2:
      return UserClient{kIOUSBDeviceUserClientTypeID, kIOUSBDeviceInterfaceID, NewUSBDeviceInterface};
    case 3:
      return UserClient{kIOUSBInterfaceUserClientTypeID, kIOUSBInterfaceInterfaceID182, NewUSBInterfaceInterface};
    default:
      return std::nullopt;
  }
}

// Besides its own ID, a plug-in answers the ID of its user client's device interface with a
// new device interface.
HRESULT QueryInterface(void* self, REFIID iid, LPVOID* ppv) {
  if (SameID(iid, kIOCFPlugInInterfaceID)) return QueryOwnID(self, iid, ppv, kIOCFPlugInInterfaceID);
  // Cleared before the checks below, so a failed query leaves no stale pointer with the caller.
  if (ppv) *ppv = nullptr;
  Call call = Begin(self, "QueryInterface", Needs::kNothing);
  if (call.Ends()) return call.status;
  if (!ppv) return E_NOINTERFACE;
  const auto& entry = call.interface->entry;
  if (entry->terminated) return kIOReturnNoDevice;
  auto client = UserClientOf(*entry);
  // The new device interface shares the entry but counts its own references, so it can outlast the
  // plug-in.
  if (!client || !SameID(iid, client->interfaceID)) return E_NOINTERFACE;
  *ppv = client->create(entry);
  return S_OK;
}

const IOCFPlugInInterface kPlugIn = {nullptr, QueryInterface, AddInterfaceReference, ReleaseInterface, 1, 0};

}  // namespace

kern_return_t IOCreatePlugInInterfaceForService(io_service_t service, CFUUIDRef pluginType, CFUUIDRef interfaceType,
                                                IOCFPlugInInterface*** theInterface, SInt32* theScore) {
  if (auto status = faults::Check("IOCreatePlugInInterfaceForService", FaultObject(service))) return *status;
  auto entry = Lookup<Entry>(service);
  if (!entry || !pluginType || !interfaceType || !theInterface) return kIOReturnBadArgument;
  if (entry->terminated) return kIOReturnNoDevice;
  auto client = UserClientOf(*entry);
  // The interface type must be the plug-in's own ID; the device interface's ID is asked for later,
  // through QueryInterface.
  if (!client || !CFEqual(pluginType, client->pluginType) || !CFEqual(interfaceType, kIOCFPlugInInterfaceID))
    return kIOReturnUnsupported;
  *theInterface = static_cast<IOCFPlugInInterface**>(NewInterface("IOCFPlugInInterface", &kPlugIn, entry));
  if (theScore) *theScore = 0;
  return kIOReturnSuccess;
}

kern_return_t IODestroyPlugInInterface(IOCFPlugInInterface** interface) {
  // Begin turns away a plug-in already released, so a second destroy returns its status and drops
  // nothing.
  Call call = Begin(interface, "IODestroyPlugInInterface", Needs::kNothing);
  if (call.Ends()) return call.status;
  ReleaseInterface(interface);
  return kIOReturnSuccess;
}
