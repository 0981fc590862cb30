/*
 * Holds numbers and the two booleans as immutable objects. CFNumberCreate reduces the caller's
 * type to one of six storage types and loads the bytes into a 64-bit integer or a double;
 * CFNumberGetValue reduces the requested type the same way, converts from the field the storage
 * selects and reports whether the value survived. Equality and hashing look at the value and not
 * the storage, so 2 and 2.0 act as the same dictionary key under the CFType callbacks.
 */
#include "corefoundation/CFNumber.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "corefoundation/CFRuntime.h"
#include "system/Faults.h"

namespace platform::cf {
namespace {

// A CFIndex is loaded and stored as eight bytes; were it narrower, those copies would run past the
// caller's variable.
static_assert(sizeof(CFIndex) == sizeof(SInt64), "kCFNumberCFIndexType is stored as kCFNumberSInt64Type");

// The fixed-size type each number type is stored and read as. kCFNumberLongType is 32 bits
// on purpose: the program comes from a platform whose long was 32 bits and reads such
// numbers into 32-bit fields.
std::optional<CFNumberType> StorageOf(CFNumberType type) {
  switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
      return kCFNumberSInt8Type;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
      return kCFNumberSInt16Type;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
    case kCFNumberLongType:
      return kCFNumberSInt32Type;
    case kCFNumberSInt64Type:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
      return kCFNumberSInt64Type;
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
      return kCFNumberFloat32Type;
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
      return kCFNumberFloat64Type;
  }
  // Reached by a number outside the listed types, which a cast can produce; creating and reading
  // then fail.
  return std::nullopt;
}

// Expects a result of StorageOf: the default stands for the two 8-byte types, so passing
// kCFNumberShortType directly would give 8, not 2.
CFIndex ByteSizeOf(CFNumberType storage) {
  switch (storage) {
    case kCFNumberSInt8Type:
      return 1;
    case kCFNumberSInt16Type:
      return 2;
    case kCFNumberSInt32Type:
    case kCFNumberFloat32Type:
      return 4;
    default:
      return 8;
  }
}

bool IsFloat(CFNumberType storage) { return storage == kCFNumberFloat32Type || storage == kCFNumberFloat64Type; }

// Copies bytes, so the caller's pointer needs no particular alignment, but sizeof(Value) bytes
// must be readable there.
template <class Value>
Value Load(const void* from) {
  Value value;
  std::memcpy(&value, from, sizeof value);
  return value;
}

template <class Value>
void Store(void* to, Value value) {
  std::memcpy(to, &value, sizeof value);
}

// A double that is an integer within the range of SInt64.
std::optional<SInt64> AsInteger(double value) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // Written as a negation so that NaN, which fails both comparisons, is refused. The upper bound
  // is strict because 2^63 itself does not fit, and the range is settled before the cast, which is
  // undefined outside it.
  if (!(value >= -kLimit && value < kLimit) || std::trunc(value) != value) return std::nullopt;
  return static_cast<SInt64>(value);
}

class Number final : public Object {
 public:
  static constexpr CFTypeID kTypeID = kNumberTypeID;

  Number(CFNumberType storage, SInt64 integer, double real)
      : Object(kTypeID, "CFNumber"), storage(storage), integer(integer), real(real) {}

  bool Equals(const Object& other) const override {
    const auto& number = static_cast<const Number&>(other);
    if (!IsFloat(storage) && !IsFloat(number.storage)) return integer == number.integer;
    if (IsFloat(storage) && IsFloat(number.storage)) {
      // NaN equals NaN here, unlike in plain C++, so that a NaN number can be found again as a
      // key.
      return real == number.real || (std::isnan(real) && std::isnan(number.real));
    }
    // Mixed types compare as integers, as a double would round: 9007199254740993 would become
    // 9007199254740992 and wrongly match that real.
    const Number& floating = IsFloat(storage) ? *this : number;
    const Number& whole = IsFloat(storage) ? number : *this;
    return AsInteger(floating.real) == whole.integer;
  }

  // Equal values hash alike whatever their types: an integral real hashes as the integer.
  CFHashCode Hash() const override {
    std::optional<SInt64> whole = IsFloat(storage) ? AsInteger(real) : integer;
    // 3 and 3.0 both hash as the integer 3, and 0.0 and -0.0 as 0; 2.5 hashes as a double. NaNs
    // share 0 because Equals treats them as equal.
    if (whole) return std::hash<SInt64>{}(*whole);
    return std::isnan(real) ? 0 : std::hash<double>{}(real);
  }

  std::string Describe() const override {
    // Enough for the longest results, 20 characters for an integer and 24 for a double. to_chars
    // adds no NUL, hence the end pointer below.
    char text[32];
    auto written = IsFloat(storage) ? std::to_chars(std::begin(text), std::end(text), real)
                                    : std::to_chars(std::begin(text), std::end(text), integer);
    return std::string(text, written.ptr);
  }

  const CFNumberType storage;
  const SInt64 integer;  // for the integer types
  const double real;     // for the floating-point types
};

// Converts to a signed integer of the target's width, saturating reals out of its range;
// false when the value does not survive the conversion.
template <class Target>
bool ConvertToInteger(const Number& number, void* valuePtr) {
  constexpr auto kMin = std::numeric_limits<Target>::min();
  constexpr auto kMax = std::numeric_limits<Target>::max();
  if (!IsFloat(number.storage)) {
    // Stored even when it does not fit, keeping the low bits: 300 read as SInt8 gives 44 and
    // false.
    Store(valuePtr, static_cast<Target>(number.integer));
    return number.integer >= kMin && number.integer <= kMax;
  }
  // Taken from kMin because the SInt64 maximum has no exact double. For SInt8 it is 128: 127.9
  // stores 127 and returns false, and 300.0 saturates to 127.
  const double limit = -static_cast<double>(kMin);  // 2^(bits - 1), exact
  double truncated = std::trunc(number.real);
  bool inRange = truncated >= -limit && truncated < limit;
  // NaN is tested first, or it would fall through to kMax; the cast runs just for values in range.
  Store(valuePtr, std::isnan(truncated) ? Target{0}
                  : inRange             ? static_cast<Target>(truncated)
                  : truncated < 0       ? kMin
                                        : kMax);
  return inRange && truncated == number.real;
}

template <class Target>
bool ConvertToReal(const Number& number, void* valuePtr) {
  if (!IsFloat(number.storage)) {
    auto value = static_cast<Target>(number.integer);
    Store(valuePtr, value);
    // Converts back to detect rounding: 16777217 as Float32 becomes 16777216, so the result is
    // false.
    return AsInteger(static_cast<double>(value)) == number.integer;
  }
  auto value = static_cast<Target>(number.real);
  Store(valuePtr, value);
  return std::isnan(number.real) || static_cast<double>(value) == number.real;
}

const Number* NumberOf(CFNumberRef number) { return Resolve<Number>(number); }

}  // namespace
}  // namespace platform::cf

namespace runtime = platform::cf;

CFTypeID CFNumberGetTypeID() { return runtime::kNumberTypeID; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
  if (platform::faults::Check("CFNumberCreate")) return nullptr;
  std::optional<CFNumberType> storage = runtime::StorageOf(theType);
  if (!storage || !valuePtr) return nullptr;
  // Both start at zero, so the field the storage does not use has a definite value.
  SInt64 integer = 0;
  double real = 0;
  switch (*storage) {
    case kCFNumberSInt8Type:
      integer = runtime::Load<SInt8>(valuePtr);
      break;
    case kCFNumberSInt16Type:
      integer = runtime::Load<SInt16>(valuePtr);
      break;
    case kCFNumberSInt32Type:
      integer = runtime::Load<SInt32>(valuePtr);
      break;
    case kCFNumberSInt64Type:
      integer = runtime::Load<SInt64>(valuePtr);
      break;
    case kCFNumberFloat32Type:
      real = runtime::Load<Float32>(valuePtr);
      break;
    default:
      real = runtime::Load<Float64>(valuePtr);
      break;
  }
  return static_cast<CFNumberRef>(runtime::Publish(new runtime::Number(*storage, integer, real)));
}

// Gives the storage type, not the one passed at creation: kCFNumberLongType comes back as
// kCFNumberSInt32Type, which is also the answer for a reference that does not resolve.
CFNumberType CFNumberGetType(CFNumberRef number) {
  const runtime::Number* found = runtime::NumberOf(number);
  return found ? found->storage : kCFNumberSInt32Type;
}

CFIndex CFNumberGetByteSize(CFNumberRef number) {
  const runtime::Number* found = runtime::NumberOf(number);
  return found ? runtime::ByteSizeOf(found->storage) : 0;
}

Boolean CFNumberIsFloatType(CFNumberRef number) {
  const runtime::Number* found = runtime::NumberOf(number);
  return found && runtime::IsFloat(found->storage);
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
  if (platform::faults::Check("CFNumberGetValue", number)) return false;
  const runtime::Number* found = runtime::NumberOf(number);
  std::optional<CFNumberType> storage = runtime::StorageOf(theType);
  if (!found || !storage || !valuePtr) return false;
  bool exact = false;
  // From here on valuePtr is written even if the result is false, which then means a wrapped,
  // saturated or rounded value; the earlier returns leave it untouched.
  switch (*storage) {
    case kCFNumberSInt8Type:
      exact = runtime::ConvertToInteger<SInt8>(*found, valuePtr);
      break;
    case kCFNumberSInt16Type:
      exact = runtime::ConvertToInteger<SInt16>(*found, valuePtr);
      break;
    case kCFNumberSInt32Type:
      exact = runtime::ConvertToInteger<SInt32>(*found, valuePtr);
      break;
    case kCFNumberSInt64Type:
      exact = runtime::ConvertToInteger<SInt64>(*found, valuePtr);
      break;
    case kCFNumberFloat32Type:
      exact = runtime::ConvertToReal<Float32>(*found, valuePtr);
      break;
    default:
      exact = runtime::ConvertToReal<Float64>(*found, valuePtr);
      break;
  }
  return exact;
}

namespace platform::cf {
namespace {

class BooleanValue final : public Object {
 public:
  static constexpr CFTypeID kTypeID = kBooleanTypeID;

  explicit BooleanValue(bool value) : Object(kTypeID, "CFBoolean"), value(value) {}

  std::string Describe() const override { return value ? "true" : "false"; }

  const bool value;
};

CFBooleanRef MakeBoolean(bool value) { return static_cast<CFBooleanRef>(PublishConstant(new BooleanValue(value))); }

}  // namespace
}  // namespace platform::cf

// Both are created by code that runs at start-up, so a static initializer in another source file
// may still find them null.
const CFBooleanRef kCFBooleanTrue = runtime::MakeBoolean(true);
const CFBooleanRef kCFBooleanFalse = runtime::MakeBoolean(false);

CFTypeID CFBooleanGetTypeID() { return runtime::kBooleanTypeID; }

// A reference that does not resolve to a boolean reads as false, just like kCFBooleanFalse.
Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  const runtime::BooleanValue* found = runtime::Resolve<runtime::BooleanValue>(boolean);
  return found && found->value;
}
