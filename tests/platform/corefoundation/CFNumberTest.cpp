/*
 * Checks how CFNumber stores values, converts them between types and compares them. Make creates a
 * number from a C++ value, and Read converts it back, returning the result together with the flag
 * that tells whether the conversion was exact. The tables pair a stored value with the expected
 * result, because an inexact conversion still writes a value. Integers that do not fit keep their
 * low bits, while reals are truncated and clamped to the target's range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "corefoundation/CoreFoundation.h"
#include "system/LiveObjects.h"

namespace {

// Value must have the same size as the type named, because CFNumberCreate reads that many bytes
// through the pointer. The caller owns the result.
template <class Value>
CFNumberRef Make(CFNumberType type, Value value) {
  return CFNumberCreate(nullptr, type, &value);
}

// The value read back as the type, and whether the conversion reported itself exact.
template <class Value>
std::pair<Value, bool> Read(CFNumberRef number, CFNumberType type) {
  // Zero-initialised so that the result is defined even if CFNumberGetValue writes nothing.
  Value value{};
  bool exact = CFNumberGetValue(number, type, &value);
  return {value, exact};
}

// Brings the narrower reads to one pair type, so that they can be branches of the same conditional
// expression and be compared with one table column.
template <class Value>
std::pair<SInt64, bool> Widened(std::pair<Value, bool> read) {
  return {read.first, read.second};
}

}  // namespace

TEST(CFNumber, LongTypeIsThirtyTwoBits) {
  // The value is passed as an SInt32 and not a C++ long, which is eight bytes on some platforms.
  CFNumberRef number = Make<SInt32>(kCFNumberLongType, -2);
  EXPECT_EQ(CFNumberGetType(number), kCFNumberSInt32Type);
  EXPECT_EQ(CFNumberGetByteSize(number), 4);

  // Reading writes exactly four bytes.
  unsigned char bytes[8];
  // The fill pattern makes a write past the fourth byte visible: bytes[4] would no longer be 0xAA.
  std::memset(bytes, 0xAA, sizeof bytes);
  EXPECT_TRUE(CFNumberGetValue(number, kCFNumberLongType, bytes));
  SInt32 read;
  std::memcpy(&read, bytes, sizeof read);
  EXPECT_EQ(read, -2);
  EXPECT_EQ(bytes[4], 0xAA);
  CFRelease(number);

  // The value is 2^32 + 8, so its low 32 bits are 8.
  CFNumberRef big = Make<SInt64>(kCFNumberSInt64Type, 0x100000008LL);
  auto [value, exact] = Read<SInt32>(big, kCFNumberLongType);
  EXPECT_FALSE(exact) << "does not fit 32 bits";
  EXPECT_EQ(value, 8) << "the converted value is stored all the same";
  CFRelease(big);
}

TEST(CFNumber, IntegerConversionsReportLoss) {
  // Values out of range keep their low bits, read as signed. 128 is 0x80 in eight bits, which is
  // -128; -129 ends in 0x7F, which is 127; 65535 is 0xFFFF in sixteen bits, which is -1. Rows at
  // the limits, such as 127 and -32768, must still be exact.
  const struct {
    SInt64 stored;
    CFNumberType readAs;
    int size;  // of the type read as, in bytes
    SInt64 read;
    bool exact;
  } cases[] = {
      {127, kCFNumberSInt8Type, 1, 127, true},
      {128, kCFNumberSInt8Type, 1, -128, false},
      {-129, kCFNumberCharType, 1, 127, false},
      {-32768, kCFNumberShortType, 2, -32768, true},
      {65535, kCFNumberSInt16Type, 2, -1, false},
      {2147483647, kCFNumberIntType, 4, 2147483647, true},
      {2147483648LL, kCFNumberIntType, 4, -2147483648LL, false},
      {-2147483648LL, kCFNumberLongType, 4, -2147483648LL, true},
      {1LL << 62, kCFNumberLongLongType, 8, 1LL << 62, true},
      {1LL << 62, kCFNumberCFIndexType, 8, 1LL << 62, true},
  };
  for (const auto& c : cases) {
    CFNumberRef number = Make<SInt64>(kCFNumberSInt64Type, c.stored);
    // The C++ type has to be fixed at compile time while the table is walked at run time, so size
    // selects the matching Read. A wrong size in a row could let CFNumberGetValue write past the
    // variable.
    std::pair<SInt64, bool> read = c.size == 1   ? Widened(Read<SInt8>(number, c.readAs))
                                   : c.size == 2 ? Widened(Read<SInt16>(number, c.readAs))
                                   : c.size == 4 ? Widened(Read<SInt32>(number, c.readAs))
                                                 : Read<SInt64>(number, c.readAs);
    EXPECT_EQ(read, std::make_pair(c.read, c.exact)) << c.stored << " as type " << c.readAs;
    CFRelease(number);
  }

  CFNumberRef small = Make<SInt8>(kCFNumberCharType, -7);
  EXPECT_EQ(Read<SInt64>(small, kCFNumberSInt64Type), std::make_pair(SInt64{-7}, true)) << "widening keeps the sign";
  CFRelease(small);
}

TEST(CFNumber, RealsToIntegersTruncateAndSaturate) {
  // Truncation goes toward zero, so -2.75 gives -2 and not -3. 2147483648.0 is one above the
  // largest SInt32 and is clamped to 2147483647, whereas the same value stored as an integer wraps
  // to the minimum. -2147483648.0 is exactly the minimum and therefore exact. NaN has no integer
  // counterpart and reads as 0.
  const struct {
    double stored;
    SInt32 read;
    bool exact;
  } cases[] = {
      {3.0, 3, true},
      {2.75, 2, false},
      {-2.75, -2, false},
      {1e12, 2147483647, false},
      {-1e12, -2147483647 - 1, false},
      {2147483648.0, 2147483647, false},
      {-2147483648.0, -2147483647 - 1, true},
      {std::nan(""), 0, false},
  };
  for (const auto& c : cases) {
    CFNumberRef number = Make<double>(kCFNumberDoubleType, c.stored);
    EXPECT_EQ(Read<SInt32>(number, kCFNumberIntType), std::make_pair(c.read, c.exact)) << c.stored;
    CFRelease(number);
  }

  CFNumberRef single = Make<float>(kCFNumberFloatType, -2.5f);
  EXPECT_EQ(Read<SInt16>(single, kCFNumberShortType), std::make_pair(SInt16{-2}, false));
  CFRelease(single);

  CFNumberRef huge = Make<double>(kCFNumberFloat64Type, 1e300);
  auto [read64, exact64] = Read<SInt64>(huge, kCFNumberSInt64Type);
  EXPECT_EQ(read64, std::numeric_limits<SInt64>::max());
  EXPECT_FALSE(exact64);
  CFRelease(huge);
}

TEST(CFNumber, ConversionsToReals) {
  // 16777216 is 2^24, and a float has 24 significant bits. The next integer, 16777217, falls
  // halfway between two floats and rounds back to 16777216, so reading it as a float is inexact,
  // while a double holds it exactly.
  CFNumberRef exactInt = Make<SInt32>(kCFNumberSInt32Type, 16777216);
  CFNumberRef roundedInt = Make<SInt32>(kCFNumberSInt32Type, 16777217);  // needs 25 bits of mantissa
  CFNumberRef third = Make<double>(kCFNumberDoubleType, 1.0 / 3);
  CFNumberRef half = Make<double>(kCFNumberDoubleType, 0.5);

  EXPECT_EQ(Read<float>(exactInt, kCFNumberFloatType), std::make_pair(16777216.0f, true));
  EXPECT_EQ(Read<float>(roundedInt, kCFNumberFloat32Type), std::make_pair(16777216.0f, false));
  EXPECT_EQ(Read<double>(roundedInt, kCFNumberFloat64Type), std::make_pair(16777217.0, true));
  // Exactness is judged against the stored double: 1.0 / 3 loses bits as a float, but 0.5 is a
  // power of two and loses none.
  EXPECT_EQ(Read<float>(third, kCFNumberFloatType), std::make_pair(static_cast<float>(1.0 / 3), false));
  EXPECT_EQ(Read<float>(half, kCFNumberFloat32Type), std::make_pair(0.5f, true));
  EXPECT_EQ(Read<double>(third, kCFNumberDoubleType), std::make_pair(1.0 / 3, true));
  EXPECT_TRUE(CFNumberIsFloatType(third));
  EXPECT_FALSE(CFNumberIsFloatType(exactInt));

  for (CFNumberRef number : {exactInt, roundedInt, third, half}) CFRelease(number);
}

TEST(CFNumber, TypesAreStoredAtTheirFixedSize) {
  // The named C types are stored as fixed-size types, so CFNumberGetType reports the stored type
  // and not the one passed at creation.
  const struct {
    CFNumberType made;
    CFNumberType stored;
    CFIndex size;
  } cases[] = {
      {kCFNumberCharType, kCFNumberSInt8Type, 1},      {kCFNumberShortType, kCFNumberSInt16Type, 2},
      {kCFNumberIntType, kCFNumberSInt32Type, 4},      {kCFNumberLongType, kCFNumberSInt32Type, 4},
      {kCFNumberLongLongType, kCFNumberSInt64Type, 8}, {kCFNumberCFIndexType, kCFNumberSInt64Type, 8},
      {kCFNumberFloatType, kCFNumberFloat32Type, 4},   {kCFNumberDoubleType, kCFNumberFloat64Type, 8},
  };
  for (const auto& c : cases) {
    // Eight bytes cover the widest type in the table. The value is irrelevant, since only type and
    // size are checked.
    UInt8 zeros[8] = {};
    CFNumberRef number = CFNumberCreate(nullptr, c.made, zeros);
    EXPECT_EQ(CFNumberGetType(number), c.stored) << c.made;
    EXPECT_EQ(CFNumberGetByteSize(number), c.size) << c.made;
    CFRelease(number);
  }
  int value = 1;
  // An unknown type or a missing value gives null instead of a number, so there is nothing to
  // release.
  EXPECT_EQ(CFNumberCreate(nullptr, static_cast<CFNumberType>(99), &value), nullptr);
  EXPECT_EQ(CFNumberCreate(nullptr, kCFNumberIntType, nullptr), nullptr);
  CFNumberRef number = Make<int>(kCFNumberIntType, 1);
  EXPECT_FALSE(CFNumberGetValue(number, static_cast<CFNumberType>(0), &value));
  CFRelease(number);
}

TEST(CFNumber, NumbersCompareAndHashByValue) {
  CFNumberRef intFive = Make<int>(kCFNumberIntType, 5);
  CFNumberRef charFive = Make<SInt8>(kCFNumberSInt8Type, 5);
  CFNumberRef realFive = Make<double>(kCFNumberDoubleType, 5.0);
  CFNumberRef realFiveAndAHalf = Make<double>(kCFNumberDoubleType, 5.5);
  CFNumberRef six = Make<SInt64>(kCFNumberSInt64Type, 6);
  CFNumberRef nan1 = Make<double>(kCFNumberDoubleType, std::nan(""));
  CFNumberRef nan2 = Make<float>(kCFNumberFloatType, std::nanf(""));

  EXPECT_TRUE(CFEqual(intFive, charFive));
  EXPECT_TRUE(CFEqual(intFive, realFive));
  EXPECT_TRUE(CFEqual(realFive, charFive));
  // Equal numbers must hash alike whatever their stored type, or a dictionary lookup with an int 5
  // could miss a key stored as 5.0.
  EXPECT_EQ(CFHash(intFive), CFHash(charFive));
  EXPECT_EQ(CFHash(intFive), CFHash(realFive));
  // Comparing after truncating the real to an integer would wrongly make 5.5 equal to 5.
  EXPECT_FALSE(CFEqual(intFive, realFiveAndAHalf));
  EXPECT_FALSE(CFEqual(intFive, six));
  // Under IEEE rules a NaN differs even from itself, so an ordinary == would fail here. The pair
  // also mixes a double with a float.
  EXPECT_TRUE(CFEqual(nan1, nan2)) << "so that a NaN key finds itself";

  for (CFNumberRef number : {intFive, charFive, realFive, realFiveAndAHalf, six, nan1, nan2}) CFRelease(number);
  EXPECT_EQ(platform::live::Count("CFNumber"), 0u);
}
