/*
 * Implements the C calls of IOKit's registry and notifications on top of the registry's objects.
 * Callers hold numeric names; each call looks its name up as the expected type, works on the
 * object found, and hands results back as new references that the caller must release. Most of the
 * status-returning calls ask for an injected fault first, then check arguments, and write their
 * output only on success. Notification ports are the exception to the numeric names: they are raw
 * pointers, checked for liveness before use.
 */
#include "iokit/IOKitLib.h"

#include <cstring>
#include <memory>

#include "iokit/Registry.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

using namespace platform::iokit;
namespace faults = platform::faults;
namespace live = platform::live;

// IOMasterPort ignores the bootstrap port it is given, so this value is not checked there.
mach_port_t bootstrap_port = 0x0807;

namespace {

constexpr mach_port_t kTaskSelf = 0x0203;

struct MasterPort : Object {
  MasterPort() : Object("IOMasterPort") {}
};

const std::shared_ptr<MasterPort>& Master() {
  // Allocated once and never freed, so the master port survives static destruction, and every
  // IOMasterPort call refers to the same object.
  static const auto& master = *new std::shared_ptr<MasterPort>(std::make_shared<MasterPort>());
  return master;
}

// Zero passes without a lookup; another name must be found as a MasterPort.
bool IsMasterPort(mach_port_t port) { return port == kIOMasterPortDefault || Lookup<MasterPort>(port); }

// Must run before a port is dereferenced, since the caller may hold the address of one already
// destroyed.
bool IsPort(IONotificationPortRef port) { return port && IsLivePort(port); }

// Takes the matching dictionary's reference, which every call given one consumes.
Match Consume(CFDictionaryRef matching) {
  // The criteria are read before the release, which may free the dictionary. CFRelease must not be
  // given null, hence the test.
  Match match = Match::Of(matching);
  if (matching) CFRelease(matching);
  return match;
}

}  // namespace

mach_port_t mach_task_self() { return kTaskSelf; }

kern_return_t mach_port_deallocate(mach_port_t task, mach_port_t name) {
  if (auto status = faults::Check("mach_port_deallocate")) return *status;
  if (task != kTaskSelf) return KERN_INVALID_ARGUMENT;
  // Master port names and registry objects share one reference mechanism: IOObjectRelease ends in
  // the same Release.
  return Release(name);
}

kern_return_t IOMasterPort(mach_port_t, mach_port_t* masterPort) {
  if (auto status = faults::Check("IOMasterPort")) return *status;
  if (!masterPort) return kIOReturnBadArgument;
  *masterPort = Reference(Master());
  return kIOReturnSuccess;
}

CFMutableDictionaryRef IOServiceMatching(const char* name) {
  // An injected fault and a null name look alike to the caller: both give null.
  if (faults::Check("IOServiceMatching") || !name) return nullptr;
  faults::InternalUse internal;
  CFMutableDictionaryRef matching =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFStringRef className = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
  CFDictionarySetValue(matching, CFSTR(kIOProviderClassKey), className);
  // The dictionary's value callbacks retained the string, so this drops only the reference from
  // its creation.
  CFRelease(className);
  return matching;
}

kern_return_t IOServiceGetMatchingServices(mach_port_t masterPort, CFDictionaryRef matching, io_iterator_t* existing) {
  // The fault is noted here but returned only after Consume, because the call takes the
  // dictionary's reference even when it fails. Returning earlier would leak it for callers that
  // rightly do not release it.
  auto fault = faults::Check("IOServiceGetMatchingServices");
  Match match = Consume(matching);
  if (fault) return *fault;
  if (!IsMasterPort(masterPort) || !matching || !existing) return kIOReturnBadArgument;
  *existing = NewIterator(Present(match));
  return kIOReturnSuccess;
}

IONotificationPortRef IONotificationPortCreate(mach_port_t masterPort) {
  if (faults::Check("IONotificationPortCreate") || !IsMasterPort(masterPort)) return nullptr;
  auto* port = new IONotificationPort;
  live::Created("IONotificationPort", port);
  return port;
}

void IONotificationPortDestroy(IONotificationPortRef notify) {
  // Destroying null or a port already destroyed does nothing, so the delete below runs once for
  // each port.
  if (!IsPort(notify)) return;
  live::Released("IONotificationPort", notify);
  delete notify;
}

CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef notify) {
  // The caller gets the port's own source and must not release it.
  return IsPort(notify) ? notify->source : nullptr;
}

kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef notifyPort, const io_name_t notificationType,
                                               CFDictionaryRef matching, IOServiceMatchingCallback callback,
                                               void* refCon, io_iterator_t* notification) {
  // As in IOServiceGetMatchingServices, matching is consumed before any return, including those
  // for a bad port or an unsupported type.
  auto fault = faults::Check("IOServiceAddMatchingNotification");
  Match match = Consume(matching);
  if (fault) return *fault;
  if (!IsPort(notifyPort) || !notificationType || !matching || !callback || !notification) return kIOReturnBadArgument;
  // Types are compared by their text, not their address, so a caller's own copy of the string
  // works too.
  if (std::strcmp(notificationType, kIOFirstMatchNotification) != 0) return kIOReturnUnsupported;
  *notification = AddMatchingNotification(notifyPort, std::move(match), callback, refCon);
  return kIOReturnSuccess;
}

kern_return_t IOServiceAddInterestNotification(IONotificationPortRef notifyPort, io_service_t service,
                                               const io_name_t interestType, IOServiceInterestCallback callback,
                                               void* refCon, io_object_t* notification) {
  if (auto status = faults::Check("IOServiceAddInterestNotification", FaultObject(service))) return *status;
  auto entry = Lookup<Entry>(service);
  if (!entry || !IsPort(notifyPort) || !interestType || !callback || !notification) return kIOReturnBadArgument;
  if (std::strcmp(interestType, kIOGeneralInterest) != 0) return kIOReturnUnsupported;
  // An entry can still be found by name after it is terminated, so this needs its own test; a
  // missing entry gives kIOReturnBadArgument instead.
  if (entry->terminated) return kIOReturnNoDevice;
  *notification = AddInterestNotification(notifyPort, entry, callback, refCon);
  return kIOReturnSuccess;
}

io_object_t IOIteratorNext(io_iterator_t iterator) {
  auto walked = Lookup<Iterator>(iterator);
  // The end of the walk and a name that is no iterator both give 0; IOIteratorIsValid tells them
  // apart.
  if (!walked) return IO_OBJECT_NULL;
  auto entry = walked->Next();
  // The caller releases each object it gets with IOObjectRelease, separately from the iterator.
  return entry ? Reference(entry) : IO_OBJECT_NULL;
}

void IOIteratorReset(io_iterator_t iterator) {
  if (auto walked = Lookup<Iterator>(iterator)) walked->Reset();
}

boolean_t IOIteratorIsValid(io_iterator_t iterator) { return Lookup<Iterator>(iterator) != nullptr; }

kern_return_t IOObjectRelease(io_object_t object) {
  if (auto status = faults::Check("IOObjectRelease", FaultObject(object))) return *status;
  // Tested here so that 0 gives kIOReturnBadArgument and never reaches Release.
  if (object == IO_OBJECT_NULL) return kIOReturnBadArgument;
  return Release(object);
}

kern_return_t IOObjectRetain(io_object_t object) {
  if (auto status = faults::Check("IOObjectRetain", FaultObject(object))) return *status;
  if (object == IO_OBJECT_NULL) return kIOReturnBadArgument;
  return Retain(object);
}

kern_return_t IORegistryEntryCreateCFProperties(io_registry_entry_t entry, CFMutableDictionaryRef* properties,
                                                CFAllocatorRef allocator, IOOptionBits) {
  if (auto status = faults::Check("IORegistryEntryCreateCFProperties", FaultObject(entry))) return *status;
  auto found = Lookup<Entry>(entry);
  if (!found || !properties) return kIOReturnBadArgument;
  faults::InternalUse internal;
  CFMutableDictionaryRef dictionary =
      CFDictionaryCreateMutable(allocator, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // Builds a fresh dictionary, so changes the caller makes to it do not add or remove the entry's
  // properties.
  for (auto& [name, property] : found->properties) {
    CFStringRef key = CFStringCreateWithCString(allocator, name.c_str(), kCFStringEncodingUTF8);
    CFTypeRef value = NewValue(property);
    CFDictionarySetValue(dictionary, key, value);
    // The dictionary has retained both key and value, so the references from their creation are
    // dropped on each pass; otherwise every property would leak two objects.
    CFRelease(value);
    CFRelease(key);
  }
  *properties = dictionary;
  return kIOReturnSuccess;
}

CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key, CFAllocatorRef, IOOptionBits) {
  if (faults::Check("IORegistryEntryCreateCFProperty", FaultObject(entry))) return nullptr;
  auto found = Lookup<Entry>(entry);
  if (!found || !key) return nullptr;
  // Properties are keyed by UTF-8 text, so the key is converted before the search. An absent key,
  // an unknown entry and an injected fault all give null.
  auto property = found->properties.find(platform::cf::ToUTF8(key));
  return property == found->properties.end() ? nullptr : NewValue(property->second);
}

kern_return_t IORegistryEntryGetParentEntry(io_registry_entry_t entry, const io_name_t plane,
                                            io_registry_entry_t* parent) {
  if (auto status = faults::Check("IORegistryEntryGetParentEntry", FaultObject(entry))) return *status;
  auto found = Lookup<Entry>(entry);
  // Only the service plane is known; another plane's name is a bad argument, not a missing parent.
  if (!found || !plane || !parent || std::strcmp(plane, kIOServicePlane) != 0) return kIOReturnBadArgument;
  // A walk up the tree ends here, with *parent left untouched.
  if (!found->parent) return kIOReturnNoDevice;
  *parent = Reference(found->parent);
  return kIOReturnSuccess;
}
