/*
 * Wraps 16 raw bytes in CF objects that compare, hash and print by those bytes. Constant UUIDs go
 * through a table shared by the process and guarded by a lock, so a value is created once and then
 * found again. The create call skips that table and publishes a separate object each time.
 */
#include "corefoundation/CFUUID.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "corefoundation/CFRuntime.h"
#include "system/Faults.h"

namespace platform::cf {
namespace {

using Bytes = std::array<UInt8, 16>;

// The byte-wise copy relies on CFUUIDBytes having no padding, which the size assertion checks.
Bytes BytesOf(const CFUUIDBytes& uuid) {
  Bytes bytes;
  static_assert(sizeof uuid == sizeof bytes);
  std::memcpy(bytes.data(), &uuid, bytes.size());
  return bytes;
}

class UUID final : public Object {
 public:
  static constexpr CFTypeID kTypeID = kUUIDTypeID;

  explicit UUID(const Bytes& bytes) : Object(kTypeID, "CFUUID"), bytes(bytes) {}

  bool Equals(const Object& other) const override { return bytes == static_cast<const UUID&>(other).bytes; }

  // Each step multiplies by 31 and adds a byte, so order counts: after bytes 1 and 2 the value is
  // 33, after 2 and 1 it is 63.
  CFHashCode Hash() const override {
    CFHashCode hash = 0;
    for (UInt8 byte : bytes) hash = hash * 31 + byte;
    return hash;
  }

  // The usual form, 8-4-4-4-12 upper-case hexadecimal digits.
  std::string Describe() const override {
    std::string text;
    for (size_t at = 0; at < bytes.size(); ++at) {
      // Two digits and the NUL that snprintf writes.
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02X", bytes[at]);
      text += digits;
      // Dashes after bytes 3, 5, 7 and 9 split the 16 bytes into groups of 4, 2, 2, 2 and 6.
      if (at == 3 || at == 5 || at == 7 || at == 9) text += '-';
    }
    return text;
  }

  const Bytes bytes;
};

}  // namespace
}  // namespace platform::cf

namespace runtime = platform::cf;

CFTypeID CFUUIDGetTypeID() { return runtime::kUUIDTypeID; }

CFUUIDRef CFUUIDGetConstantUUIDWithBytes(CFAllocatorRef, UInt8 byte0, UInt8 byte1, UInt8 byte2, UInt8 byte3,
                                         UInt8 byte4, UInt8 byte5, UInt8 byte6, UInt8 byte7, UInt8 byte8, UInt8 byte9,
                                         UInt8 byte10, UInt8 byte11, UInt8 byte12, UInt8 byte13, UInt8 byte14,
                                         UInt8 byte15) {
  static std::mutex lock;
  // Never destroyed: constant UUIDs live as long as the process, reachable to the end.
  static auto& constants = *new std::map<runtime::Bytes, CFUUIDRef>;
  runtime::Bytes bytes = {byte0, byte1, byte2,  byte3,  byte4,  byte5,  byte6,  byte7,
                          byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15};
  // Held over both the search and the insertion; otherwise two threads asking for the same new
  // bytes could each create an object, and one value would have two addresses.
  std::lock_guard<std::mutex> hold(lock);
  auto found = constants.find(bytes);
  if (found == constants.end()) {
    auto uuid = static_cast<CFUUIDRef>(runtime::PublishConstant(new runtime::UUID(bytes)));
    found = constants.emplace(bytes, uuid).first;
  }
  return found->second;
}

CFUUIDRef CFUUIDCreateFromUUIDBytes(CFAllocatorRef, CFUUIDBytes bytes) {
  if (platform::faults::Check("CFUUIDCreateFromUUIDBytes")) return nullptr;
  return static_cast<CFUUIDRef>(runtime::Publish(new runtime::UUID(runtime::BytesOf(bytes))));
}

// A reference that does not resolve to a UUID gives sixteen zero bytes, the same result as a UUID
// made of zeros.
CFUUIDBytes CFUUIDGetUUIDBytes(CFUUIDRef uuid) {
  CFUUIDBytes bytes{};
  if (const runtime::UUID* found = runtime::Resolve<runtime::UUID>(uuid)) {
    std::memcpy(&bytes, found->bytes.data(), sizeof bytes);
  }
  return bytes;
}
