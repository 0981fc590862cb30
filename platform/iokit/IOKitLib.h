// IOKit's registry and notifications: the master port, matching, iterators, registry
// entries and their properties, and the notification ports that deliver arrivals and
// messages through a run-loop source on the main run loop.
#pragma once

#include "corefoundation/CoreFoundation.h"
#include "iokit/IOTypes.h"

// The task's bootstrap port and the task itself, as the Mach calls below name them.
extern mach_port_t bootstrap_port;
mach_port_t mach_task_self();
// Drops one reference to the port name; KERN_INVALID_NAME for a name not held.
kern_return_t mach_port_deallocate(mach_port_t task, mach_port_t name);

// Every call taking a master port accepts kIOMasterPortDefault in place of one.
constexpr mach_port_t kIOMasterPortDefault = 0;
// A reference to the master port, released with mach_port_deallocate.
kern_return_t IOMasterPort(mach_port_t bootstrapPort, mach_port_t* masterPort);

typedef char io_name_t[128];

#define kIOServicePlane "IOService"
#define kIOFirstMatchNotification "IOServiceFirstMatch"
#define kIOGeneralInterest "IOGeneralInterest"
#define kIOProviderClassKey "IOProviderClass"

// A new matching dictionary for the class (the caller owns it); null when none can be made.
CFMutableDictionaryRef IOServiceMatching(const char* name);

// The services present now whose class is the dictionary's "IOProviderClass" and whose
// properties equal every other pair of the dictionary. Consumes one reference to matching.
kern_return_t IOServiceGetMatchingServices(mach_port_t masterPort, CFDictionaryRef matching, io_iterator_t* existing);

typedef struct IONotificationPort* IONotificationPortRef;

IONotificationPortRef IONotificationPortCreate(mach_port_t masterPort);
void IONotificationPortDestroy(IONotificationPortRef notify);
// The port's source, owned by the port; add it to the main run loop to have its
// notifications delivered.
CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef notify);

typedef void (*IOServiceMatchingCallback)(void* refcon, io_iterator_t iterator);
typedef void (*IOServiceInterestCallback)(void* refcon, io_service_t service, natural_t messageType,
                                          void* messageArgument);

// kIOFirstMatchNotification: *notification iterates the matching services present now. Once
// it has been walked to its end (IOIteratorNext returned 0), the next arrival is delivered
// to the callback with the same iterator, which then iterates the services that arrived
// since; the notification is armed again when the callback has walked it to its end.
// Releasing the iterator removes the notification. Consumes one reference to matching.
kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef notifyPort, const io_name_t notificationType,
                                               CFDictionaryRef matching, IOServiceMatchingCallback callback,
                                               void* refCon, io_iterator_t* notification);

// kIOGeneralInterest: the callback hears every message about the service, among them
// kIOMessageServiceIsTerminated when it goes away. Releasing *notification removes it.
kern_return_t IOServiceAddInterestNotification(IONotificationPortRef notifyPort, io_service_t service,
                                               const io_name_t interestType, IOServiceInterestCallback callback,
                                               void* refCon, io_object_t* notification);

// A new reference to the next object, or 0 at the end.
io_object_t IOIteratorNext(io_iterator_t iterator);
void IOIteratorReset(io_iterator_t iterator);
boolean_t IOIteratorIsValid(io_iterator_t iterator);

kern_return_t IOObjectRelease(io_object_t object);
kern_return_t IOObjectRetain(io_object_t object);

// A new dictionary of the entry's properties, which the caller releases.
kern_return_t IORegistryEntryCreateCFProperties(io_registry_entry_t entry, CFMutableDictionaryRef* properties,
                                                CFAllocatorRef allocator, IOOptionBits options);
// A new reference to the value of one property, or null when the entry has none of that key.
CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key, CFAllocatorRef allocator,
                                          IOOptionBits options);
// A new reference to the entry's parent in the plane; kIOReturnNoDevice at the top.
kern_return_t IORegistryEntryGetParentEntry(io_registry_entry_t entry, const io_name_t plane,
                                            io_registry_entry_t* parent);
