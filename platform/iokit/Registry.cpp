/*
 * Keeps the device entries that are present, gives objects the numeric names by which the process
 * holds them, and reports arrivals and departures. Attach and AttachChild build entries from a
 * provider's tree and pass them to Arrive, which lists them and queues them on the notifications
 * that match; Terminate and TerminateChild go through Leave, which empties the entries and
 * notifies those interested. Callbacks are not run on the spot but posted to a port, whose
 * run-loop source calls Deliver. One Registry object holds the state that all of this shares.
 */
#include "iokit/Registry.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>

#include "iokit/HeldDevices.h"
#include "iokit/IOMessage.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

namespace platform::iokit {
namespace {

constexpr io_object_t kFirstName = 0x1003;
// How many dead names keep the kind of their object, for the count of a late use.
constexpr size_t kRememberedDeaths = 1024;
constexpr std::string_view kUnknownKind = "IOObject";

// Walks a fixed list: entries that arrive later do not show up, and those terminated meanwhile are
// still returned, kept alive by the list. Past the end, Next keeps returning null until Reset.
class ListIterator : public Iterator {
 public:
  explicit ListIterator(std::vector<std::shared_ptr<Entry>> entries) : entries(std::move(entries)) {}
  std::shared_ptr<Entry> Next() override { return position < entries.size() ? entries[position++] : nullptr; }
  void Reset() override { position = 0; }

 private:
  std::vector<std::shared_ptr<Entry>> entries;
  size_t position = 0;
};

// The iterator of a first-match notification: it holds the matching entries that arrived
// and have not been taken yet, and is armed once taken to its end.
class MatchingNotification : public Iterator {
 public:
  MatchingNotification(IONotificationPortRef port, Match match, MatchingCallback callback, void* refCon)
      : port(port), match(std::move(match)), callback(callback), refCon(refCon) {}

  std::shared_ptr<Entry> Next() override {
    // Only a Next that finds the queue empty arms the notification. A caller that stops after the
    // last entry without asking once more gets no callback for later arrivals.
    if (arrived.empty()) {
      armed = true;
      return nullptr;
    }
    auto entry = arrived.front();
    arrived.pop_front();
    return entry;
  }
  // Nothing to rewind: Next removes the entries it returns.
  void Reset() override {}

  void Arrive(const std::shared_ptr<Entry>& entry, const std::shared_ptr<MatchingNotification>& self) {
    arrived.push_back(entry);
    // The entry stays queued either way; only the callback is skipped when the iterator was not
    // drained or its port is gone.
    if (!armed || !port) return;
    // One callback covers a whole batch: if two entries arrive after arming, the first posts and
    // the second just joins the queue, until the queue is drained again.
    armed = false;
    // A weak pointer lets the process release the notification while a delivery waits; the
    // delivery then does nothing. While the callback runs, the locked pointer keeps the
    // notification alive even if the callback releases it.
    port->Post([weak = std::weak_ptr(self)] {
      if (auto notification = weak.lock()) notification->callback(notification->refCon, notification->name);
    });
  }

  IONotificationPortRef port;
  const Match match;
  const MatchingCallback callback;
  void* const refCon;
  std::deque<std::shared_ptr<Entry>> arrived;
  bool armed = false;
};

class InterestNotification : public Object {
 public:
  // Takes a counted reference to the entry, so the service name passed to the callback stays valid
  // for as long as the notification exists, even after the process has dropped its own references.
  InterestNotification(IONotificationPortRef port, const std::shared_ptr<Entry>& entry, InterestCallback callback,
                       void* refCon)
      : Object("IONotification"),
        port(port),
        entry(entry),
        service(Reference(entry)),
        callback(callback),
        refCon(refCon) {}
  ~InterestNotification() override { Release(service); }

  // The argument travels as a bare pointer and is used only when the run loop delivers, so
  // whatever it points to must last until then.
  void Post(natural_t type, void* argument, const std::shared_ptr<InterestNotification>& self) {
    if (!port) return;
    port->Post([weak = std::weak_ptr(self), type, argument] {
      if (auto notification = weak.lock())
        notification->callback(notification->refCon, notification->service, type, argument);
    });
  }

  IONotificationPortRef port;
  const std::shared_ptr<Entry> entry;
  // The notification's own reference to the service, which the callback is given.
  const io_service_t service;
  const InterestCallback callback;
  void* const refCon;
};

// Ownership is split: named keeps objects alive for the process, present and attached keep entries
// alive for the device tree, and the two notification lists are weak, so releasing the last name
// ends a notification.
struct Registry {
  io_object_t nextName = kFirstName;
  std::map<io_object_t, std::shared_ptr<Object>> named;
  live::RecentDeaths<io_object_t> deaths{kRememberedDeaths};  // the kinds of the names that died last
  std::vector<std::shared_ptr<Entry>> present;
  // Holds the roots only, keyed by the address of the provider's entry; children are found through
  // present.
  std::map<const devices::Entry*, std::shared_ptr<Entry>> attached;
  std::vector<std::weak_ptr<MatchingNotification>> matchings;
  std::vector<std::weak_ptr<InterestNotification>> interests;
};

// Never destroyed: objects dying at exit must still find it.
Registry& registry() {
  static Registry& instance = *new Registry;
  return instance;
}

// The number in the shape of a pointer, as a key for the live-object accounting; it does not point
// at anything.
const void* Token(io_object_t name) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(name)); }

// Counts the use of a name handed out earlier and dead now as a misuse: against its kind
// while its death is recent, against kUnknownKind after that.
void DeadName(io_object_t name) {
  auto& r = registry();
  // Callers have already failed to find the name. With 0x1003 and 0x1004 handed out, nextName is
  // 0x1005: those two count when dead, while 0 or 0x1005 were never given and are ignored.
  if (name >= kFirstName && name < r.nextName) live::Use(r.deaths.KindOf(name).value_or(kUnknownKind), Token(name));
}

template <class T>
std::vector<std::shared_ptr<T>> Live(std::vector<std::weak_ptr<T>>& list) {
  // Expired pointers are dropped first, so the result holds no nulls. Callers loop over strong
  // copies and are not disturbed when the list itself changes.
  std::erase_if(list, [](const auto& weak) { return weak.expired(); });
  std::vector<std::shared_ptr<T>> result;
  for (auto& weak : list) result.push_back(weak.lock());
  return result;
}

// Lists an entry ahead of its children and skips children that have died.
void Subtree(const std::shared_ptr<Entry>& entry, std::vector<std::shared_ptr<Entry>>& out) {
  out.push_back(entry);
  for (auto& child : entry->children)
    if (auto live = child.lock()) Subtree(live, out);
}

std::shared_ptr<Entry> Build(const devices::Entry& provided, std::shared_ptr<Entry> parent,
                             std::vector<std::shared_ptr<Entry>>& built) {
  auto entry = std::make_shared<Entry>(provided, parent);
  // The parent holds the child weakly and the child holds the parent strongly, which avoids a
  // cycle. Until the entries reach present, built is what keeps the children alive.
  if (parent) parent->children.push_back(entry);
  built.push_back(entry);
  for (const devices::Entry* child : provided.children) Build(*child, entry, built);
  return entry;
}

// Compares entries by identity, so only interest in one of exactly these entries is served;
// callers wanting descendants included pass a whole subtree.
void Notify(const std::vector<std::shared_ptr<Entry>>& entries, natural_t type, void* argument) {
  for (auto& notification : Live(registry().interests))
    if (std::find(entries.begin(), entries.end(), notification->entry) != entries.end())
      notification->Post(type, argument, notification);
}

bool IsNumber(const devices::Property& value) { return !std::holds_alternative<std::u16string>(value); }

double AsDouble(const devices::Property& value) {
  if (auto* integer = std::get_if<int64_t>(&value)) return static_cast<double>(*integer);
  return std::get<double>(value);
}

// Text never equals a number. Two integers are compared exactly, even beyond 2^53; only a mixed
// pair goes through double, so that 5 matches 5.0.
bool Same(const devices::Property& a, const devices::Property& b) {
  if (IsNumber(a) != IsNumber(b)) return false;
  if (!IsNumber(a) || a.index() == b.index()) return a == b;
  return AsDouble(a) == AsDouble(b);
}

std::optional<devices::Property> PropertyOf(CFTypeRef value) {
  if (!value) return std::nullopt;
  CFTypeID type = CFGetTypeID(value);
  if (type == CFStringGetTypeID()) return TextOf(static_cast<CFStringRef>(value));
  // Other types, a CFBoolean for instance, have no counterpart here, and the empty result makes
  // Match::Of mark the dictionary unreadable.
  if (type != CFNumberGetTypeID()) return std::nullopt;
  auto number = static_cast<CFNumberRef>(value);
  if (CFNumberIsFloatType(number)) {
    double real = 0;
    CFNumberGetValue(number, kCFNumberFloat64Type, &real);
    return real;
  }
  int64_t integer = 0;
  CFNumberGetValue(number, kCFNumberSInt64Type, &integer);
  return integer;
}

}  // namespace

// Class name and properties are copied, so they can still be read after termination, when the
// provider must not be touched.
Entry::Entry(const devices::Entry& provided, std::shared_ptr<Entry> parent)
    : Object("IORegistryEntry"),
      provider(&provided),
      className(provided.className),
      properties(provided.properties),
      parent(std::move(parent)),
      userClient(provided.userClient) {}

io_object_t Reference(const std::shared_ptr<Object>& object) {
  auto& r = registry();
  // The first reference makes the name and the count ends at 1; a second one returns the same name
  // with a count of 2. The named map then keeps the object alive until the count falls to 0.
  if (object->name == IO_OBJECT_NULL) {
    object->name = r.nextName++;
    object->references = 0;
    r.named.emplace(object->name, object);
    live::Created(object->kind, Token(object->name));
  }
  ++object->references;
  return object->name;
}

kern_return_t Retain(io_object_t name) {
  auto object = Find(name);
  if (!object) return KERN_INVALID_NAME;
  ++object->references;
  return KERN_SUCCESS;
}

kern_return_t Release(io_object_t name) {
  auto& named = registry().named;
  auto found = named.find(name);
  if (found == named.end()) {
    DeadName(name);
    return KERN_INVALID_NAME;
  }
  // This copy keeps the object alive past the erase below. An InterestNotification releases its
  // service in its destructor, which enters this function again and must find the map in a settled
  // state.
  std::shared_ptr<Object> object = found->second;
  if (--object->references > 0) return KERN_SUCCESS;
  live::Released(object->kind, Token(name));
  registry().deaths.Died(name, object->kind);
  // Cleared so that a later Reference to an object still held elsewhere makes a new name instead
  // of returning the dead one.
  object->name = IO_OBJECT_NULL;
  named.erase(found);
  return KERN_SUCCESS;  // the object dies here unless something else holds it
}

std::shared_ptr<Object> Find(io_object_t name) {
  auto& named = registry().named;
  auto found = named.find(name);
  if (found != named.end()) return found->second;
  DeadName(name);
  return nullptr;
}

const void* FaultObject(io_object_t name) {
  auto& named = registry().named;
  // Searches the map directly because Find would count a dead name as a misuse, and this is only a
  // lookup of the fault object.
  auto found = named.find(name);
  if (found == named.end()) return nullptr;
  auto entry = std::dynamic_pointer_cast<Entry>(found->second);
  return entry ? entry->provider : nullptr;
}

io_iterator_t NewIterator(std::vector<std::shared_ptr<Entry>> entries) {
  return Reference(std::make_shared<ListIterator>(std::move(entries)));
}

Match Match::Of(CFDictionaryRef matching) {
  faults::InternalUse internal;
  Match match;
  // The null test must come first, since CFGetTypeID needs a real object.
  if (!matching || CFGetTypeID(matching) != CFDictionaryGetTypeID()) {
    match.readable = false;
    return match;
  }
  // The applier is a plain C callback that captures nothing, so the match travels through context.
  // It cannot stop the walk either: a bad key or value clears readable, and nothing sets it again.
  CFDictionaryApplyFunction(
      matching,
      [](const void* key, const void* value, void* context) {
        auto& match = *static_cast<Match*>(context);
        if (CFGetTypeID(key) != CFStringGetTypeID()) {
          match.readable = false;
          return;
        }
        std::string name = cf::ToUTF8(static_cast<CFStringRef>(key));
        auto property = PropertyOf(value);
        if (!property) {
          match.readable = false;
        } else if (name != kIOProviderClassKey) {
          match.properties[name] = *property;
        } else if (std::holds_alternative<std::u16string>(*property)) {
          match.className = cf::ToUTF8(static_cast<CFStringRef>(value));
        } else {
          match.readable = false;
        }
      },
      &match);
  return match;
}

// Conditions that are absent do not restrict: an empty dictionary accepts every entry. The class
// name has to be equal, and each wanted property must exist and pass Same.
bool Match::Accepts(const Entry& entry) const {
  if (!readable || (className && *className != entry.className)) return false;
  return std::all_of(properties.begin(), properties.end(), [&](const auto& wanted) {
    auto found = entry.properties.find(wanted.first);
    return found != entry.properties.end() && Same(found->second, wanted.second);
  });
}

std::vector<std::shared_ptr<Entry>> Present(const Match& match) {
  std::vector<std::shared_ptr<Entry>> result;
  for (auto& entry : registry().present)
    if (match.Accepts(*entry)) result.push_back(entry);
  return result;
}

CFTypeRef NewValue(const devices::Property& property) {
  faults::InternalUse internal;
  if (auto* integer = std::get_if<int64_t>(&property)) {
    // The number takes the narrower type when it fits: 500 becomes an SInt32 value, 3000000000 an
    // SInt64 one.
    if (*integer >= std::numeric_limits<SInt32>::min() && *integer <= std::numeric_limits<SInt32>::max()) {
      SInt32 value = static_cast<SInt32>(*integer);
      return CFNumberCreate(nullptr, kCFNumberSInt32Type, &value);
    }
    return CFNumberCreate(nullptr, kCFNumberSInt64Type, integer);
  }
  if (auto* real = std::get_if<double>(&property)) return CFNumberCreate(nullptr, kCFNumberFloat64Type, real);
  auto& text = std::get<std::u16string>(property);
  return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(text.data()),
                                      static_cast<CFIndex>(text.size()));
}

std::u16string TextOf(CFStringRef string) {
  std::u16string text;
  CFIndex length = CFStringGetLength(string);
  // Copies UTF-16 units, not characters, so a surrogate pair stays two units and compares equal to
  // the same text in a property.
  for (CFIndex i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(CFStringGetCharacterAtIndex(string, i)));
  return text;
}

io_iterator_t AddMatchingNotification(IONotificationPortRef port, Match match, MatchingCallback callback,
                                      void* refCon) {
  auto notification = std::make_shared<MatchingNotification>(port, std::move(match), callback, refCon);
  // Entries already present go straight into the queue without a callback. The caller has to drain
  // the returned iterator, which handles them and arms the notification.
  for (auto& entry : Present(notification->match)) notification->arrived.push_back(entry);
  registry().matchings.push_back(notification);
  return Reference(notification);
}

io_object_t AddInterestNotification(IONotificationPortRef port, const std::shared_ptr<Entry>& entry,
                                    InterestCallback callback, void* refCon) {
  auto notification = std::make_shared<InterestNotification>(port, entry, callback, refCon);
  registry().interests.push_back(notification);
  return Reference(notification);
}

bool IsLivePort(IONotificationPortRef port) { return live::Use("IONotificationPort", port); }

}  // namespace platform::iokit

namespace platform::devices {

using iokit::registry;

namespace {

// The registry's entry of a provider's entry that is present, or null.
std::shared_ptr<iokit::Entry> PresentEntryOf(const Entry& provided) {
  for (auto& entry : registry().present)
    if (entry->provider == &provided) return entry;
  return nullptr;
}

void Arrive(const std::vector<std::shared_ptr<iokit::Entry>>& arrived) {
  auto& r = registry();
  // The whole tree is listed before any notification is tried, so a callback for one entry finds
  // the others present too.
  r.present.insert(r.present.end(), arrived.begin(), arrived.end());
  for (auto& entry : arrived)
    for (auto& notification : iokit::Live(r.matchings))
      if (notification->match.Accepts(*entry)) notification->Arrive(entry, notification);
}

void Leave(const std::shared_ptr<iokit::Entry>& top) {
  // Holds the subtree through the steps below: erasing from present may drop the last other
  // reference to an entry, and Notify still needs them all.
  std::vector<std::shared_ptr<iokit::Entry>> leaving;
  iokit::Subtree(top, leaving);
  for (auto& entry : leaving) {
    entry->terminated = true;
    entry->userClient = std::monostate{};
    std::erase(registry().present, entry);
  }
  iokit::held::Changed();
  iokit::Notify(leaving, kIOMessageServiceIsTerminated, nullptr);
}

}  // namespace

namespace {
std::vector<std::function<void()>>& AttachedTreesObservers() {
  static auto* observers = new std::vector<std::function<void()>>;  // used until exit
  return *observers;
}
void AttachedTreesChanged() {
  // An observer must not add another one from within its call, as growing the vector would
  // invalidate this loop.
  for (const auto& observer : AttachedTreesObservers()) observer();
}
}  // namespace

void Attach(Entry& root) {
  auto& r = registry();
  // Attaching a root a second time changes nothing and notifies no one.
  if (r.attached.count(&root)) return;
  std::vector<std::shared_ptr<iokit::Entry>> arrived;
  r.attached.emplace(&root, iokit::Build(root, nullptr, arrived));
  Arrive(arrived);
  AttachedTreesChanged();
}

void Terminate(Entry& root) {
  auto& r = registry();
  auto found = r.attached.find(&root);
  if (found == r.attached.end()) return;
  // Copied because the erase destroys the map's own pointer. Erasing before Leave means that
  // IsAttached is already false when the departure is announced.
  auto top = found->second;
  r.attached.erase(found);
  Leave(top);
  AttachedTreesChanged();
}

void AttachChild(Entry& parent, Entry& child) {
  auto parentEntry = PresentEntryOf(parent);
  // Does nothing if the parent is not present or the child already is. The attached map is left
  // alone, so the tree count stays the same and its observers are not called.
  if (!parentEntry || PresentEntryOf(child)) return;
  std::vector<std::shared_ptr<iokit::Entry>> arrived;
  iokit::Build(child, parentEntry, arrived);
  Arrive(arrived);
}

void TerminateChild(Entry& child) {
  auto entry = PresentEntryOf(child);
  if (!entry || !entry->parent) return;
  // Unlinked explicitly, because a name held by the process can keep the entry alive, and a later
  // walk of the parent's subtree would still find it.
  std::erase_if(entry->parent->children, [&](const auto& weak) { return weak.lock() == entry; });
  Leave(entry);
}

bool IsAttached(const Entry& root) { return registry().attached.count(&root) == 1; }

size_t AttachedTrees() { return registry().attached.size(); }

void OnAttachedTreesChange(std::function<void()> observer) { AttachedTreesObservers().push_back(std::move(observer)); }

// Reaches interest in the root and in everything below it; a root that is not attached is ignored.
void Message(Entry& root, natural_t type, void* argument) {
  auto& r = registry();
  auto found = r.attached.find(&root);
  if (found == r.attached.end()) return;
  std::vector<std::shared_ptr<iokit::Entry>> entries;
  iokit::Subtree(found->second, entries);
  iokit::Notify(entries, type, argument);
}

}  // namespace platform::devices

IONotificationPort::IONotificationPort() {
  CFRunLoopSourceContext context{};
  // The source keeps the bare address of the port, so the port must stay where it was built until
  // its destructor invalidates the source.
  context.info = this;
  context.perform = [](void* info) { static_cast<IONotificationPort*>(info)->Deliver(); };
  platform::faults::InternalUse internal;
  source = CFRunLoopSourceCreate(nullptr, 0, &context);
}

// The port's notifications stay, and post nowhere.
IONotificationPort::~IONotificationPort() {
  using namespace platform::iokit;
  // Both kinds of notification test port for null before posting, so clearing it here keeps them
  // from using a destroyed port.
  for (auto& notification : Live(registry().matchings))
    if (notification->port == this) notification->port = nullptr;
  for (auto& notification : Live(registry().interests))
    if (notification->port == this) notification->port = nullptr;
  // Releasing alone would not be enough: a run loop may hold the source as well and could still
  // perform it with the address of the dead port.
  CFRunLoopSourceInvalidate(source);
  CFRelease(source);
}

void IONotificationPort::Post(std::function<void()> delivery) {
  waiting.push_back(std::move(delivery));
  // Signalling a source that is already signalled adds nothing; a single perform delivers all that
  // is waiting.
  CFRunLoopSourceSignal(source);
}

// What is posted meanwhile waits for the next perform; a callback may destroy the port.
void IONotificationPort::Deliver() {
  auto batch = std::move(waiting);
  // A moved-from deque is valid but not guaranteed to be empty, and leftovers would be delivered
  // twice. From here on only the local batch is used, not the port's members.
  waiting.clear();
  for (auto& delivery : batch) delivery();
}
