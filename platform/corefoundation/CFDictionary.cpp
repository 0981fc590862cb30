/*
 * Keeps pairs of plain pointers in a hash map and leaves hashing, equality, ownership and
 * description to the callbacks given at creation. The C functions at the end resolve a reference
 * to its Dictionary and work on the map; where that fails, changes are dropped and queries answer
 * 0, false or null. Set and Add retain what they store, and Remove and the destructor release it,
 * so pairs must enter and leave the map through these.
 */
#include "corefoundation/CFDictionary.h"

#include <cstdio>
#include <unordered_map>

#include "corefoundation/CFRuntime.h"
#include "system/Faults.h"

namespace platform::cf {
namespace {

const void* RetainType(CFAllocatorRef, const void* value) { return CFRetain(value); }
void ReleaseType(CFAllocatorRef, const void* value) { CFRelease(value); }

// Must agree with KeyEqual: keys that compare equal have to hash alike, or a lookup searches the
// wrong bucket. A caller who supplies equal therefore needs a matching hash.
struct KeyHash {
  CFDictionaryHashCallBack hash;
  size_t operator()(const void* key) const { return hash ? hash(key) : std::hash<const void*>{}(key); }
};

struct KeyEqual {
  CFDictionaryEqualCallBack equal;
  bool operator()(const void* a, const void* b) const { return a == b || (equal && equal(a, b)); }
};

class Dictionary final : public Object {
 public:
  static constexpr CFTypeID kTypeID = kDictionaryTypeID;

  // The structs are copied, so the caller's may go away, but the functions they point to must stay
  // callable until the destructor has run.
  Dictionary(const CFDictionaryKeyCallBacks& keys, const CFDictionaryValueCallBacks& values)
      : Object(kTypeID, "CFDictionary"),
        keys(keys),
        values(values),
        pairs(0, KeyHash{keys.hash}, KeyEqual{keys.equal}) {}

  ~Dictionary() override {
    for (auto& [key, value] : pairs) {
      ReleaseKey(key);
      ReleaseValue(value);
    }
  }

  // Equal when the keys are the same and their values equal by the values' callback.
  bool Equals(const Object& other) const override {
    const auto& dictionary = static_cast<const Dictionary&>(other);
    // With equal sizes and unique keys, looking up this side's keys is enough: {a, b} against {a,
    // c} fails at b.
    if (pairs.size() != dictionary.pairs.size()) return false;
    for (const auto& [key, value] : pairs) {
      auto found = dictionary.pairs.find(key);
      if (found == dictionary.pairs.end()) return false;
      if (found->second != value && !(values.equal && values.equal(value, found->second))) return false;
    }
    return true;
  }

  // Equal dictionaries have equal counts, so the count is a valid hash; the value callbacks offer
  // no hash to build a finer one from.
  CFHashCode Hash() const override { return pairs.size(); }

  std::string Describe() const override {
    std::string text = "{";
    for (const auto& [key, value] : pairs) {
      text +=
          " " + DescriptionOf(key, keys.copyDescription) + " = " + DescriptionOf(value, values.copyDescription) + ";";
    }
    return text + " }";
  }

  void Set(const void* key, const void* value) {
    auto found = pairs.find(key);
    if (found == pairs.end()) {
      pairs.emplace(RetainKey(key), RetainValue(value));
      return;
    }
    // The new value is retained before the old is released: when both are the same object and the
    // dictionary holds its last reference, the reverse order would free it.
    const void* old = found->second;
    found->second = RetainValue(value);
    ReleaseValue(old);
  }

  // Looks first, since the retains would run even if emplace then refused the pair, and nothing
  // would release them.
  void Add(const void* key, const void* value) {
    if (!pairs.count(key)) pairs.emplace(RetainKey(key), RetainValue(value));
  }

  void Remove(const void* key) {
    auto found = pairs.find(key);
    if (found == pairs.end()) return;
    // Copied out because erase destroys the node; the releases wait until the map no longer points
    // to objects they may free.
    auto [oldKey, oldValue] = *found;
    pairs.erase(found);
    ReleaseKey(oldKey);
    ReleaseValue(oldValue);
  }

  const CFDictionaryKeyCallBacks keys;
  const CFDictionaryValueCallBacks values;
  std::unordered_map<const void*, const void*, KeyHash, KeyEqual> pairs;

 private:
  const void* RetainKey(const void* key) const { return keys.retain ? keys.retain(nullptr, key) : key; }
  const void* RetainValue(const void* value) const { return values.retain ? values.retain(nullptr, value) : value; }
  void ReleaseKey(const void* key) const {
    if (keys.release) keys.release(nullptr, key);
  }
  void ReleaseValue(const void* value) const {
    if (values.release) values.release(nullptr, value);
  }

  static std::string DescriptionOf(const void* item, CFDictionaryCopyDescriptionCallBack copyDescription) {
    CFStringRef description = copyDescription ? copyDescription(item) : nullptr;
    if (!description) {
      char pointer[32];
      std::snprintf(pointer, sizeof pointer, "<%p>", item);
      return pointer;
    }
    return TakeText(description);
  }
};

Dictionary* DictionaryOf(CFDictionaryRef dictionary) { return Resolve<Dictionary>(dictionary); }

CFMutableDictionaryRef Create(const CFDictionaryKeyCallBacks& keys, const CFDictionaryValueCallBacks& values) {
  return RefOf<CFMutableDictionaryRef>(static_cast<const Object*>(Publish(new Dictionary(keys, values))));
}

}  // namespace
}  // namespace platform::cf

namespace runtime = platform::cf;

// Made of constants and function addresses alone, so both tables are ready before dynamic
// initializers run.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {
    0, runtime::RetainType, runtime::ReleaseType, CFCopyDescription, CFEqual, CFHash,
};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {
    0, runtime::RetainType, runtime::ReleaseType, CFCopyDescription, CFEqual,
};

CFTypeID CFDictionaryGetTypeID() { return runtime::kDictionaryTypeID; }

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks) {
  if (platform::faults::Check("CFDictionaryCreateMutable")) return nullptr;
  // An empty struct holds null callbacks: the pointers are then stored without a reference, and
  // the caller must keep the objects alive.
  return runtime::Create(keyCallBacks ? *keyCallBacks : CFDictionaryKeyCallBacks{},
                         valueCallBacks ? *valueCallBacks : CFDictionaryValueCallBacks{});
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef theDict) {
  if (platform::faults::Check("CFDictionaryCreateMutableCopy")) return nullptr;
  const runtime::Dictionary* original = runtime::DictionaryOf(theDict);
  if (!original) return nullptr;
  CFMutableDictionaryRef copy = runtime::Create(original->keys, original->values);
  // Goes through Set so that the copy takes its own references with the same callbacks; the pairs
  // are not cloned here.
  for (const auto& [key, value] : original->pairs) CFDictionarySetValue(copy, key, value);
  return copy;
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
  if (runtime::Dictionary* dictionary = runtime::DictionaryOf(theDict)) dictionary->Set(key, value);
}

void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
  if (runtime::Dictionary* dictionary = runtime::DictionaryOf(theDict)) dictionary->Add(key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key) {
  if (runtime::Dictionary* dictionary = runtime::DictionaryOf(theDict)) dictionary->Remove(key);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) {
  const runtime::Dictionary* dictionary = runtime::DictionaryOf(theDict);
  return dictionary ? static_cast<CFIndex>(dictionary->pairs.size()) : 0;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key) {
  return CFDictionaryGetValueIfPresent(theDict, key, nullptr);
}

// A stored null and an absent key look the same here; CFDictionaryGetValueIfPresent tells them
// apart.
const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
  const void* value = nullptr;
  CFDictionaryGetValueIfPresent(theDict, key, &value);
  return value;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void* key, const void** value) {
  const runtime::Dictionary* dictionary = runtime::DictionaryOf(theDict);
  if (!dictionary) return false;
  auto found = dictionary->pairs.find(key);
  if (found == dictionary->pairs.end()) return false;
  // Handed out without a retain, so it may dangle once the pair is replaced or removed. On a miss
  // *value keeps what it held.
  if (value) *value = found->second;
  return true;
}

void CFDictionaryApplyFunction(CFDictionaryRef theDict, CFDictionaryApplierFunction applier, void* context) {
  const runtime::Dictionary* dictionary = runtime::DictionaryOf(theDict);
  if (!dictionary || !applier) return;
  // Adding a pair can rehash the map and removing one frees its node; either can invalidate this
  // iteration.
  for (const auto& [key, value] : dictionary->pairs) applier(key, value, context);
}
