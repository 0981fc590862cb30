#include "corefoundation/CFBase.h"

#include <cstdio>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "corefoundation/CFRuntime.h"
#include "system/LiveObjects.h"

const CFAllocatorRef kCFAllocatorDefault = nullptr;

namespace platform::cf {
namespace {

constexpr CFIndex kConstant = std::numeric_limits<CFIndex>::max();

struct Entry {
  Object* object;
  CFIndex references;  // kConstant for an object that lives as long as the process
};

// Run-loop sources are signalled from other threads, so the table has a lock. It is never
// held while an object is destroyed: destruction releases what the object holds.
std::mutex tableLock;

std::unordered_map<const void*, Entry>& Table() {
  static std::unordered_map<const void*, Entry> table;
  return table;
}

constexpr std::string_view kUnknownKind = "CFType";

// How many destroyed objects keep their kind, so that a late use of one of them is counted
// against its own kind; a use of an older one counts against kUnknownKind.
constexpr size_t kRememberedDeaths = 1024;

live::RecentDeaths<const void*>& Destroyed() {
  static live::RecentDeaths<const void*> destroyed(kRememberedDeaths);
  return destroyed;
}

// The entry of a live object; the caller holds the table lock.
Entry* EntryOf(CFTypeRef ref) {
  auto found = Table().find(ref);
  return found == Table().end() ? nullptr : &found->second;
}

void Register(Object* object, CFIndex references) {
  std::lock_guard<std::mutex> hold(tableLock);
  Table()[object] = Entry{object, references};
  Destroyed().Reborn(object);
}

}  // namespace

std::string Object::Describe() const {
  char text[64];
  std::snprintf(text, sizeof text, "<%.*s %p>", static_cast<int>(kind.size()), kind.data(),
                static_cast<const void*>(this));
  return text;
}

CFTypeRef Publish(Object* object) {
  Register(object, 1);
  live::Created(object->kind, object);
  return object;
}

CFTypeRef PublishConstant(Object* object) {
  Register(object, kConstant);
  return object;
}

Object* Find(CFTypeRef ref, CFTypeID typeID) {
  std::string_view kind = kUnknownKind;
  {
    std::lock_guard<std::mutex> hold(tableLock);
    if (Entry* entry = EntryOf(ref)) {
      if (typeID == 0 || entry->object->typeID == typeID) return entry->object;
    } else if (auto destroyed = Destroyed().KindOf(ref)) {
      kind = *destroyed;
    }
  }
  live::Use(kind, ref);  // not a live object of that kind: counted as a misuse
  return nullptr;
}

}  // namespace platform::cf

namespace runtime = platform::cf;

CFTypeRef CFRetain(CFTypeRef cf) {
  if (!runtime::Find(cf, 0)) return cf;
  std::lock_guard<std::mutex> hold(runtime::tableLock);
  if (auto* entry = runtime::EntryOf(cf); entry && entry->references != runtime::kConstant) ++entry->references;
  return cf;
}

void CFRelease(CFTypeRef cf) {
  runtime::Object* object = runtime::Find(cf, 0);
  if (!object) return;
  {
    std::lock_guard<std::mutex> hold(runtime::tableLock);
    auto* entry = runtime::EntryOf(cf);
    if (!entry || entry->references == runtime::kConstant || --entry->references > 0) return;
    runtime::Table().erase(cf);
    runtime::Destroyed().Died(cf, object->kind);
  }
  platform::live::Released(object->kind, object);
  delete object;
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
  if (!runtime::Find(cf, 0)) return 0;
  std::lock_guard<std::mutex> hold(runtime::tableLock);
  auto* entry = runtime::EntryOf(cf);
  return entry ? entry->references : 0;
}

CFTypeID CFGetTypeID(CFTypeRef cf) {
  runtime::Object* object = runtime::Find(cf, 0);
  return object ? object->typeID : 0;
}

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
  runtime::Object* first = runtime::Find(cf1, 0);
  runtime::Object* second = runtime::Find(cf2, 0);
  if (!first || !second) return false;
  return first == second || (first->typeID == second->typeID && first->Equals(*second));
}

CFHashCode CFHash(CFTypeRef cf) {
  runtime::Object* object = runtime::Find(cf, 0);
  return object ? object->Hash() : 0;
}

CFStringRef CFCopyDescription(CFTypeRef cf) {
  runtime::Object* object = runtime::Find(cf, 0);
  return object ? runtime::NewString(object->Describe()) : nullptr;
}
