// The object model behind every CoreFoundation type, shared by the sources of this folder
// only. Each reference handed out is the address of an Object; the runtime keeps the table
// of live objects, so that every call can tell a live reference from a dead or foreign one
// (a misuse, counted by platform::live) without touching freed memory.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corefoundation/CFBase.h"
#include "corefoundation/CFURL.h"

namespace platform::cf {

enum : CFTypeID {
  kStringTypeID = 1,
  kNumberTypeID,
  kBooleanTypeID,
  kDictionaryTypeID,
  kUUIDTypeID,
  kRunLoopTypeID,
  kRunLoopSourceTypeID,
  kURLTypeID,
  kBundleTypeID,
};

class Object {
 public:
  Object(CFTypeID typeID, std::string_view kind) : typeID(typeID), kind(kind) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Called only with an object of the same type. By default an object equals itself only.
  virtual bool Equals(const Object& other) const { return this == &other; }
  virtual CFHashCode Hash() const { return reinterpret_cast<CFHashCode>(this); }
  // What %@ and CFCopyDescription show, in UTF-8.
  virtual std::string Describe() const;

  const CFTypeID typeID;
  const std::string_view kind;  // the type's name, as live-object accounting counts it
};

// Hands a new object to its creator with one reference, counted as live.
CFTypeRef Publish(Object* object);
// Keeps the object for the life of the process: not counted; retain and release do nothing.
CFTypeRef PublishConstant(Object* object);

// The live object behind a reference when it has the type, else null and a misuse.
Object* Find(CFTypeRef ref, CFTypeID typeID);

template <class T>
T* Resolve(CFTypeRef ref) {
  return static_cast<T*>(Find(ref, T::kTypeID));
}

// The reference of an object, as the typed reference of its kind.
template <class Ref>
Ref RefOf(const Object* object) {
  return static_cast<Ref>(const_cast<void*>(static_cast<const void*>(object)));
}

// Text for the other services. Strict decoding fails on malformed UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included); lenient decoding shows each malformed byte
// as U+FFFD. Lone surrogates are written as U+FFFD.
std::optional<std::u16string> DecodeUTF8(std::string_view bytes, bool strict);
std::u16string FromUTF8(std::string_view utf8);
std::string ToUTF8(std::u16string_view text);
// A new string with one reference.
CFStringRef NewString(std::u16string text);
CFStringRef NewString(std::string_view utf8);
// A new string with one reference, of a text the bundle gave for the key.
CFStringRef NewLocalizedString(std::u16string text, std::u16string key);
// The text of a live string; null (and a misuse) for anything else.
const std::u16string* TextOf(CFStringRef string);
// The UTF-8 text of a string handed over by its owner, who no longer needs it: released.
std::string TakeText(CFStringRef string);

// A new file URL with one reference, for an absolute path.
CFURLRef NewURL(std::string path, bool isDirectory);

}  // namespace platform::cf
