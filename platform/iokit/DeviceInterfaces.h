// The objects handed out through IUnknown, plug-ins and device interfaces, shared by the
// sources of this folder only. A caller holds the address of an InterfaceHandle, whose first
// member points to the object's function table: (*object)->Method(object, ...). Handles are
// kept after their objects die, so that a call through a released one is caught as a misuse
// rather than reaching freed memory; a handle is handed out again only after a few hundred
// later releases, so that their memory stays bounded.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "iokit/IOCFPlugIn.h"
#include "iokit/Registry.h"

namespace platform::iokit {

struct Interface {
  ULONG references = 1;
  std::shared_ptr<Entry> entry;
  bool open = false;
  std::vector<std::vector<UInt8>> configurations;  // of a USB device, as handed out
};

struct InterfaceHandle {
  const void* table;
  std::string_view kind;
  Interface* object;  // null once released
};

// A new object of the kind for the entry, with one reference: what the caller holds.
void* NewInterface(std::string_view kind, const void* table, std::shared_ptr<Entry> entry);

// The object behind what a caller holds; null (and a misuse) once released.
Interface* InterfaceOf(void* self);

ULONG AddInterfaceReference(void* self);
ULONG ReleaseInterface(void* self);

bool SameID(REFIID iid, CFUUIDRef id);
// QueryInterface of a device interface, which answers its own ID only.
HRESULT QueryOwnID(void* self, REFIID iid, LPVOID* ppv, CFUUIDRef own);

// The start of every call on a device interface: the object, or the status the call fails
// with (a released interface, an injected fault, the device gone, the interface not open).
enum class Needs { kNothing, kDevice, kOpenDevice };
struct Call {
  Interface* interface;
  IOReturn status;
  bool yieldsNothing = false;  // an injected status of 0: success that does nothing

  // Whether the call ends here, with status.
  bool Ends() const { return status != kIOReturnSuccess || yieldsNothing; }
};
// The fault object is the entry's provider unless one is given.
Call Begin(void* self, std::string_view name, Needs needs, const void* faultObject = nullptr);

// The open and close calls: an exclusive open fails while any interface holds the entry open;
// a shared one fails only while another interface holds it exclusively. The provider then
// opens (a HID device with the open's options) and may refuse. Closing needs no device.
IOReturn Open(void* self, std::string_view name, bool exclusive, UInt32 hidOptions = 0);
IOReturn Close(void* self, std::string_view name);
// What stands behind the entry's user client; null once the entry is terminated.
devices::Openable* ProvidedOf(Entry& entry);
// The interface closes, and what stands behind it when the entry is still there.
void CloseProvided(Interface& interface);

// The device interfaces of the user clients, created by the plug-ins.
void* NewHIDDeviceInterface(std::shared_ptr<Entry> entry);
void* NewUSBDeviceInterface(std::shared_ptr<Entry> entry);
void* NewUSBInterfaceInterface(std::shared_ptr<Entry> entry);

}  // namespace platform::iokit
