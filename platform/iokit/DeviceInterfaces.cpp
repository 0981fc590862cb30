/*
 * Keeps the handles that callers hold for device interfaces, and the counting, opening and closing
 * behind them. A handle outlives its Interface: the last release deletes the object, clears the
 * handle's pointer and queues the handle for later reuse. Open, Close and QueryOwnID pass through
 * Begin, which settles bad handles, injected faults and device state before they act. The handle
 * table also serves to find competing opens and to list the devices held, and observers are told
 * whenever an interface is made or finally released.
 */
#include "iokit/DeviceInterfaces.h"

#include <cstring>
#include <deque>
#include <type_traits>
#include <variant>

#include "iokit/HeldDevices.h"
#include "iokit/IOHIDLib.h"
#include "iokit/IOUSBLib.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

namespace platform::iokit {
namespace {

// How many released handles wait before one is handed out again: a call through a handle
// released that recently is caught as a misuse. Older ones may stand for a new interface.
constexpr size_t kQuarantinedHandles = 256;

// Every handle, live or released; never destroyed, so a released one is never freed memory.
// They number at most the interfaces live at once plus the quarantine.
std::deque<InterfaceHandle>& Handles() {
  // A deque leaves its elements in place when it grows at the end, which the handle pointers given
  // to callers depend on.
  static auto& handles = *new std::deque<InterfaceHandle>;
  return handles;
}

// The released handles, the earliest released first.
std::deque<InterfaceHandle*>& ReleasedHandles() {
  static auto& released = *new std::deque<InterfaceHandle*>;
  return released;
}

InterfaceHandle& FreeHandle() {
  // Reuse starts with 257 handles waiting, so 256 remain queued after one is taken.
  if (ReleasedHandles().size() <= kQuarantinedHandles) return Handles().emplace_back();
  InterfaceHandle* handle = ReleasedHandles().front();
  ReleasedHandles().pop_front();
  return *handle;
}

// Whether an interface other than this one holds the same entry open.
bool OpenByAnother(const Interface& interface) {
  for (const InterfaceHandle& handle : Handles()) {
    const Interface* other = handle.object;
    if (other && other != &interface && other->entry == interface.entry && other->open) return true;
  }
  return false;
}

std::vector<std::function<void()>>& HeldObservers() {
  static auto& observers = *new std::vector<std::function<void()>>;  // to the end of the process
  return observers;
}

// A missing property or one that is not an integer reads as 0; a larger number keeps its low 16
// bits, so 0x1046D becomes 0x046D.
uint16_t IDProperty(const Entry& entry, const char* key) {
  auto found = entry.properties.find(key);
  if (found == entry.properties.end()) return 0;
  const int64_t* number = std::get_if<int64_t>(&found->second);
  return number ? static_cast<uint16_t>(*number) : 0;
}

}  // namespace

// Lists one item per live interface, so a device with two interfaces appears twice. Released
// handles and terminated entries are skipped.
std::vector<HeldDevice> HeldDevices() {
  std::vector<HeldDevice> held;
  for (const InterfaceHandle& handle : Handles()) {
    const Interface* object = handle.object;
    if (!object || object->entry->terminated) continue;
    if (handle.kind == "IOHIDDeviceInterface") {
      held.push_back({"hid", IDProperty(*object->entry, kIOHIDVendorIDKey), IDProperty(*object->entry, kIOHIDProductIDKey)});
    } else if (handle.kind == "IOUSBDeviceInterface") {
      held.push_back({"usb", IDProperty(*object->entry, kUSBVendorID), IDProperty(*object->entry, kUSBProductID)});
    }
  }
  return held;
}

void OnHeldDevicesChange(std::function<void()> observer) { HeldObservers().push_back(std::move(observer)); }

namespace {
Transfers transfers;
}

Transfers CommandTransfers() { return transfers; }

void held::Transferred(int32_t status) {
  ++transfers.count;
  transfers.lastStatus = status;
}

void held::Changed() {
  for (const auto& observer : HeldObservers()) observer();
}

// An entry without a user client holds monostate and yields null; any other alternative converts
// to its Openable base.
devices::Openable* ProvidedOf(Entry& entry) {
  return std::visit(
      [](auto client) -> devices::Openable* {
        if constexpr (std::is_same_v<decltype(client), std::monostate>) {
          return nullptr;
        } else {
          return client;
        }
      },
      entry.userClient);
}

void CloseProvided(Interface& interface) {
  interface.open = false;
  // Only the exclusive holder clears the mark, so closing a shared interface leaves another's
  // claim alone.
  if (interface.entry->openedBy == &interface) interface.entry->openedBy = nullptr;
  if (devices::Openable* provided = ProvidedOf(*interface.entry)) provided->Close();
}

// The new interface starts with one reference, which belongs to the caller, and is not open yet.
void* NewInterface(std::string_view kind, const void* table, std::shared_ptr<Entry> entry) {
  InterfaceHandle& handle = FreeHandle();
  handle = InterfaceHandle{table, kind, new Interface{1, std::move(entry), false, {}}};
  live::Created(kind, &handle);
  held::Changed();
  return &handle;
}

Interface* InterfaceOf(void* self) {
  if (!self) return nullptr;
  auto* handle = static_cast<InterfaceHandle*>(self);
  // The use is recorded before the object is read, so a call through a released handle is noted
  // too; its object pointer is null until the handle is reused.
  live::Use(handle->kind, handle);
  return handle->object;
}

ULONG AddInterfaceReference(void* self) {
  Interface* object = InterfaceOf(self);
  return object ? ++object->references : 0;
}

ULONG ReleaseInterface(void* self) {
  Interface* object = InterfaceOf(self);
  if (!object) return 0;
  // With two references, the first release returns 1 and leaves the device open.
  if (--object->references > 0) return object->references;
  auto* handle = static_cast<InterfaceHandle*>(self);
  live::Released(handle->kind, handle);
  // Closing must come before the delete, since the entry's openedBy may still point at this
  // object.
  if (object->open) CloseProvided(*object);
  handle->object = nullptr;
  ReleasedHandles().push_back(handle);
  delete object;
  // Observers run last, when HeldDevices no longer lists this interface.
  held::Changed();
  return 0;
}

bool SameID(REFIID iid, CFUUIDRef id) {
  CFUUIDBytes bytes = CFUUIDGetUUIDBytes(id);
  return std::memcmp(&iid, &bytes, sizeof bytes) == 0;
}

HRESULT QueryOwnID(void* self, REFIID iid, LPVOID* ppv, CFUUIDRef own) {
  // The result is cleared first, so the caller finds null there after any failure.
  if (ppv) *ppv = nullptr;
  Call call = Begin(self, "QueryInterface", Needs::kNothing);
  if (call.Ends()) return call.status;
  if (!ppv || !SameID(iid, own)) return E_NOINTERFACE;
  // The pointer handed out is the same handle, and it carries a reference of its own to be
  // released.
  AddInterfaceReference(self);
  *ppv = self;
  return S_OK;
}

// The order decides which status wins: a null or released handle, then an injected fault, then a
// terminated device, then one not open. A fault set on a terminated device is therefore what the
// caller sees.
Call Begin(void* self, std::string_view name, Needs needs, const void* faultObject) {
  Interface* object = InterfaceOf(self);
  if (!object) return {nullptr, kIOReturnBadArgument};
  if (auto status = faults::Check(name, faultObject ? faultObject : object->entry->provider)) {
    return {object, *status, *status == kIOReturnSuccess};
  }
  if (needs != Needs::kNothing && object->entry->terminated) return {object, kIOReturnNoDevice};
  if (needs == Needs::kOpenDevice && !object->open) return {object, kIOReturnNotOpen};
  return {object, kIOReturnSuccess};
}

IOReturn Open(void* self, std::string_view name, bool exclusive, UInt32 hidOptions) {
  Call call = Begin(self, name, Needs::kDevice);
  if (call.Ends()) return call.status;
  Interface& interface = *call.interface;
  const void* holder = interface.entry->openedBy;
  // An exclusive open fails if there is an exclusive holder, even this interface, or if another
  // interface has the entry open. A shared open fails only when a different interface holds it
  // exclusively.
  if (exclusive ? holder || OpenByAnother(interface) : holder && holder != &interface) return kIOReturnExclusiveAccess;
  // An interface already open does not open the device again, but it can still go from shared to
  // exclusive below.
  if (!interface.open) {
    auto* hid = std::get_if<devices::HIDDevice*>(&interface.entry->userClient);
    devices::Openable* provided = ProvidedOf(*interface.entry);
    IOReturn refused = hid        ? (*hid)->OpenWithOptions(hidOptions)
                       : provided ? provided->Open(exclusive)
                                  : kIOReturnSuccess;
    // Returning here leaves the interface closed and the entry unclaimed.
    if (refused != kIOReturnSuccess) return refused;
  }
  if (exclusive) interface.entry->openedBy = &interface;
  interface.open = true;
  return kIOReturnSuccess;
}

IOReturn Close(void* self, std::string_view name) {
  // Asking for no device state lets an interface be closed after its device has terminated.
  Call call = Begin(self, name, Needs::kNothing);
  if (call.Ends()) return call.status;
  Interface& interface = *call.interface;
  if (!interface.open) return kIOReturnNotOpen;
  CloseProvided(interface);
  return kIOReturnSuccess;
}

}  // namespace platform::iokit
