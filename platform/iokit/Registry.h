// The registry behind the IOKit calls, shared by the sources of this folder only: its
// entries, the names (io_object_t) through which the process holds entries, iterators and
// notifications, and the notification ports that deliver on the main run loop.
//
// A name stands for one object and carries the process's references to it; the last release
// kills the name, and a later reference to the same object gets a new one. Names are never
// reused (a 32-bit count), so a dead name is told apart from a live one and its use counted
// as a misuse; only the kinds of the last dead names are kept, so the record stays bounded.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "iokit/IOKitLib.h"
#include "iokit/devices/DeviceTree.h"

namespace platform::iokit {

class Object {
 public:
  explicit Object(std::string_view kind) : kind(kind) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::string_view kind;  // as live-object accounting counts the object's names
  io_object_t name = IO_OBJECT_NULL;
  UInt32 references = 0;
};

struct Entry : Object {
  Entry(const devices::Entry& provided, std::shared_ptr<Entry> parent);

  // The provider's entry: the object of the faults of every call on this entry. Never
  // touched once the entry is terminated.
  const devices::Entry* const provider;
  const std::string className;
  const devices::Properties properties;
  const std::shared_ptr<Entry> parent;
  std::vector<std::weak_ptr<Entry>> children;
  // Empty once terminated.
  std::variant<std::monostate, devices::HIDDevice*, devices::USBDevice*, devices::USBInterface*> userClient;
  bool terminated = false;
  // The device interface that holds the entry open exclusively, if any.
  const void* openedBy = nullptr;
  // A USB device set to configuration 0 has no interfaces until it is configured again.
  bool unconfigured = false;
};

struct Iterator : Object {
  Iterator() : Object("IOIterator") {}
  // The next entry, or null at the end.
  virtual std::shared_ptr<Entry> Next() = 0;
  virtual void Reset() = 0;
};

// Hands out a new reference to the object: its name, made when the process holds none.
io_object_t Reference(const std::shared_ptr<Object>& object);
kern_return_t Retain(io_object_t name);
// KERN_INVALID_NAME for a name the process does not hold.
kern_return_t Release(io_object_t name);

// The live object of the name when it is a T, else null; using a dead name is a misuse.
std::shared_ptr<Object> Find(io_object_t name);
template <class T>
std::shared_ptr<T> Lookup(io_object_t name) {
  return std::dynamic_pointer_cast<T>(Find(name));
}

// The fault object of a call on the name: the provider's entry of an entry, else none.
const void* FaultObject(io_object_t name);

// A new iterator over the entries, held by the process through the name returned.
io_iterator_t NewIterator(std::vector<std::shared_ptr<Entry>> entries);

// What a matching dictionary asks for; an unreadable dictionary matches nothing.
struct Match {
  std::optional<std::string> className;
  devices::Properties properties;
  bool readable = true;

  static Match Of(CFDictionaryRef matching);
  bool Accepts(const Entry& entry) const;
};

// The entries present now, in the order of their arrival, that the match accepts.
std::vector<std::shared_ptr<Entry>> Present(const Match& match);

// A new value of the property, which the caller releases.
CFTypeRef NewValue(const devices::Property& property);
std::u16string TextOf(CFStringRef string);

using MatchingCallback = IOServiceMatchingCallback;
using InterestCallback = IOServiceInterestCallback;

io_iterator_t AddMatchingNotification(IONotificationPortRef port, Match match, MatchingCallback callback, void* refCon);
io_object_t AddInterestNotification(IONotificationPortRef port, const std::shared_ptr<Entry>& entry,
                                    InterestCallback callback, void* refCon);

bool IsLivePort(IONotificationPortRef port);

}  // namespace platform::iokit

// A notification port: what its notifications post waits in order for the port's run-loop
// source, which delivers it when the main run loop performs the source.
struct IONotificationPort {
  IONotificationPort();
  ~IONotificationPort();

  void Post(std::function<void()> delivery);
  void Deliver();

  CFRunLoopSourceRef source;
  std::deque<std::function<void()>> waiting;
};
