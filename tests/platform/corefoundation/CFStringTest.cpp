/*
 * Drives string creation, conversion, comparison and printf-style formatting through the Core
 * Foundation calls, largely as tables of input and expected result walked by a loop. Results come
 * back through ToUTF8, so they can be compared with plain C and C++ strings. A string from a
 * Create call is released by the test that made it, while CFSTR constants are passed on without a
 * release. Several tests end by requiring a live count of zero for CFString, so a missed release
 * fails them even when the text was right.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "corefoundation/CoreFoundation.h"
#include "system/LiveObjects.h"

using platform::cf::ToUTF8;

namespace {

// The length comes from the view and not from a terminator, so empty text and a lone surrogate can
// be passed on as they are. The caller releases the result.
CFStringRef MakeUTF16(std::u16string_view text) {
  return CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(text.data()),
                                      static_cast<CFIndex>(text.size()));
}

}  // namespace

// What an 8-byte buffer takes as UTF-16: three code units and the 16-bit terminator.
TEST(CFString, UnicodeConversionNeedsRoomForEveryUnitAndTheTerminator) {
  // The size needed is (units + 1) * 2 bytes: "ABC" takes (3 + 1) * 2 = 8, so 7 fails, and "ABCD"
  // takes 10. Empty text still needs 2 for its terminator. "AB" with a surrogate pair is four
  // units, so it fails at 8 where "A" with a pair fits.
  const struct {
    std::u16string_view text;
    CFIndex bufferSize;
    bool fits;
  } cases[] = {
      {u"", 2, true},
      {u"", 1, false},
      {u"ABC", 8, true},
      {u"ABCD", 8, false},
      {u"ABCD", 10, true},
      {u"ABC", 7, false},
      {u"A\U0001F600", 8, true} /* a pair is two units */,
      {u"AB\U0001F600", 8, false},
  };
  for (const auto& c : cases) {
    CFStringRef string = MakeUTF16(c.text);
    // Larger than the largest bufferSize in the table (10), so the guard byte at
    // buffer[bufferSize] lies inside the array in every row.
    char buffer[16];
    // 0x55 is neither zero nor a byte of the texts above, so a stray terminator or character
    // written over it shows.
    std::memset(buffer, 0x55, sizeof buffer);
    EXPECT_EQ(CFStringGetCString(string, buffer, c.bufferSize, kCFStringEncodingUnicode), c.fits)
        << ToUTF8(string) << " into " << c.bufferSize << " bytes";
    if (c.fits) {
      // The comparison is with the char16_t text as it lies in memory, so the units are expected
      // in the machine's byte order with no byte order mark in front.
      EXPECT_EQ(std::memcmp(buffer, c.text.data(), c.text.size() * 2), 0);
      EXPECT_EQ(buffer[c.text.size() * 2], 0);
      EXPECT_EQ(buffer[c.text.size() * 2 + 1], 0);
    }
    // Checked for the failing rows too: a refused conversion may not run over the end either.
    EXPECT_EQ(static_cast<unsigned char>(buffer[c.bufferSize]), 0x55) << "nothing written past the buffer";
    CFRelease(string);
  }
}

// U+00E9 tells the encodings apart: ASCII lacks it, Mac Roman has it as the one byte 0x8E, and
// UTF-8 spends two bytes on it.
TEST(CFString, EightBitConversionsFailForTextTheEncodingLacks) {
  CFStringRef accented = CFStringCreateWithCString(nullptr, "caf\xC3\xA9", kCFStringEncodingUTF8);
  ASSERT_NE(accented, nullptr);
  // Length counts UTF-16 units: the five UTF-8 bytes make four.
  EXPECT_EQ(CFStringGetLength(accented), 4);
  EXPECT_EQ(CFStringGetCharacterAtIndex(accented, 3), 0xE9);
  EXPECT_EQ(CFStringGetCharacterAtIndex(accented, 4), 0) << "past the end";

  char buffer[16];
  EXPECT_FALSE(CFStringGetCString(accented, buffer, sizeof buffer, kCFStringEncodingASCII));
  // ASSERT here and EXPECT above, because the next line reads the buffer and its contents mean
  // something only after a conversion that worked.
  ASSERT_TRUE(CFStringGetCString(accented, buffer, sizeof buffer, kCFStringEncodingMacRoman));
  EXPECT_STREQ(buffer, "caf\x8E");
  ASSERT_TRUE(CFStringGetCString(accented, buffer, sizeof buffer, kCFStringEncodingUTF8));
  EXPECT_STREQ(buffer, "caf\xC3\xA9");
  EXPECT_FALSE(CFStringGetCString(accented, buffer, 5, kCFStringEncodingUTF8)) << "five bytes and a NUL";

  // The euro sign does exist in Mac Roman, as 0xDB in the creation table below, so the second
  // character alone causes the failure: one missing character refuses the whole string.
  CFStringRef euro = MakeUTF16(u"\u20AC\u4E2D");
  EXPECT_FALSE(CFStringGetCString(euro, buffer, sizeof buffer, kCFStringEncodingMacRoman)) << "no U+4E2D in Mac Roman";
  CFStringRef lone = MakeUTF16(u"a\xD800");
  EXPECT_FALSE(CFStringGetCString(lone, buffer, sizeof buffer, kCFStringEncodingUTF8)) << "a lone surrogate";

  CFRelease(accented);
  CFRelease(euro);
  CFRelease(lone);
}

// Bytes are decoded by the named encoding and not just copied: the two Mac Roman bytes 0x8E 0xDB
// come back as five bytes of UTF-8. Malformed input gives null, with no replacement characters put
// in.
TEST(CFString, CreationRefusesBytesInvalidInTheEncoding) {
  const struct {
    const char* bytes;
    CFStringEncoding encoding;
    const char* utf8;  // null: refused
  } cases[] = {
      {"plain", kCFStringEncodingASCII, "plain"},
      {"\xE9t\xE9", kCFStringEncodingASCII, nullptr},
      {"\x8E\xDB", kCFStringEncodingMacRoman, "\xC3\xA9\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", kCFStringEncodingUTF8, "\xF0\x9F\x98\x80"},
      {"\xC3", kCFStringEncodingUTF8, nullptr},              // cut short
      {"\xC0\xAF", kCFStringEncodingUTF8, nullptr},          // overlong
      {"\xED\xA0\x80", kCFStringEncodingUTF8, nullptr},      // a surrogate
      {"\xF4\x90\x80\x80", kCFStringEncodingUTF8, nullptr},  // past U+10FFFF
      {"AB", kCFStringEncodingUnicode, nullptr},             // not a C-string encoding
  };
  for (const auto& c : cases) {
    CFStringRef string = CFStringCreateWithCString(nullptr, c.bytes, c.encoding);
    if (!c.utf8) {
      EXPECT_EQ(string, nullptr) << c.bytes;
      continue;
    }
    ASSERT_NE(string, nullptr) << c.bytes;
    EXPECT_EQ(ToUTF8(string), c.utf8);
    CFRelease(string);
  }
  // Covers the refused rows as well: a creation that fails may not leave a counted object behind.
  EXPECT_EQ(platform::live::Count("CFString"), 0u);
}

// U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give 0xD800 + 0x3D = 0xD83D, and its
// lower ten, 0x200, give 0xDC00 + 0x200 = 0xDE00. With the "!" that makes three units.
TEST(CFString, SupplementaryCharactersCountAsTwoUnits) {
  CFStringRef string = CFStringCreateWithCString(nullptr, "\xF0\x9F\x98\x80!", kCFStringEncodingUTF8);
  EXPECT_EQ(CFStringGetLength(string), 3);
  EXPECT_EQ(CFStringGetCharacterAtIndex(string, 0), 0xD83D);
  EXPECT_EQ(CFStringGetCharacterAtIndex(string, 1), 0xDE00);
  CFRelease(string);
}

// Without options the order is that of the unit values, so "ABC" (0x41 first) comes before "abc"
// (0x61 first), and a string comes after its own prefix.
TEST(CFString, CompareOrdersByCodeUnitsAndCanIgnoreCase) {
  EXPECT_EQ(CFStringCompare(CFSTR("abc"), CFSTR("abc"), 0), kCFCompareEqualTo);
  EXPECT_EQ(CFStringCompare(CFSTR("abc"), CFSTR("abd"), 0), kCFCompareLessThan);
  EXPECT_EQ(CFStringCompare(CFSTR("abc"), CFSTR("ab"), 0), kCFCompareGreaterThan);
  EXPECT_EQ(CFStringCompare(CFSTR("ABC"), CFSTR("abc"), 0), kCFCompareLessThan);
  EXPECT_EQ(CFStringCompare(CFSTR("ABC"), CFSTR("abc"), kCFCompareCaseInsensitive), kCFCompareEqualTo);
}

TEST(CFString, FormatConversions) {
  CFNumberRef number = nullptr;
  int seven = 7;
  number = CFNumberCreate(nullptr, kCFNumberIntType, &seven);
  // The strings are made while the table is initialised, so number has to exist before it. In the
  // less obvious rows, 300 read as %hhd keeps its low byte, 300 - 256 = 44; 8 in octal is 10; each
  // * takes its width or precision from the arguments ahead of the value, so 4, 9 prints as "
  // 9". A null argument prints as (null) for both %s and %@.
  const struct {
    CFStringRef made;
    const char* expected;
  } cases[] = {
      {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d"), 25), "25"},
      {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d s"), -5), "-5 s"},
      {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%u|%x|%X|%o"), 4000000000u, 0xbeefu, 0xbeefu, 8u),
       "4000000000|beef|BEEF|10"},
      {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%ld %lld %hhd"), -3L, 1LL << 40, 300), "-3 1099511627776 44"},
      {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("[%5d|%-4d|%04x|%+d]"), 42, 7, 0xa, 3), "[   42|7   |000a|+3]"},
      {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("[%*d|%.*s]"), 4, 9, 2, "abc"), "[   9|ab]"},
      {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%s and %s"), "caf\xC3\xA9", static_cast<const char*>(nullptr)),
       "caf\xC3\xA9 and (null)"},
      {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%.2f %g %c"), 3.14159, 0.5, 'x'), "3.14 0.5 x"},
      {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@ = %@, %@"), CFSTR("key"), number,
                                static_cast<CFTypeRef>(nullptr)),
       "key = 7, (null)"},
      {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("100%% %zu"), sizeof(int)), "100% 4"},
      {CFStringCreateWithFormat(nullptr, nullptr, CFSTR("\u00E9t\u00E9 %d"), 1), "\xC3\xA9t\xC3\xA9 1"},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.made, nullptr) << c.expected;
    EXPECT_EQ(ToUTF8(c.made), c.expected);
    CFRelease(c.made);
  }
  CFRelease(number);
  EXPECT_EQ(platform::live::Count("CFString"), 0u);
}

// A format with one bad conversion gives null, not a partly formatted string: a store through a
// pointer, an unknown letter, and a % at the very end.
TEST(CFString, FormatRefusesWhatItCannotFormat) {
  int written = 0;
  EXPECT_EQ(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%n"), &written), nullptr) << "writes through a pointer";
  EXPECT_EQ(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%k"), 1), nullptr);
  EXPECT_EQ(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("cut %"), 1), nullptr);
  // Still zero, so the refusal came before anything was stored through the argument.
  EXPECT_EQ(written, 0);
}

// A huge width or precision would build a string of gigabytes: the call fails instead.
TEST(CFString, FormatRefusesHugeWidthsAndPrecisions) {
  // The lowest int is written as a subtraction because 2147483648 does not fit an int, so it
  // cannot simply be negated.
  constexpr int kHuge = 2147483647, kNegativeHuge = -2147483647 - 1;
  EXPECT_EQ(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%2147483647d"), 1), nullptr);
  EXPECT_EQ(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%.2147483647d"), 1), nullptr);
  // More digits than a signed 64-bit integer holds, so the width parser has to notice overflow
  // while it reads them.
  EXPECT_EQ(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%99999999999999999999s"), "x"), nullptr);
  // One past the largest accepted width; 4096 is shown to work below.
  EXPECT_EQ(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%4097d"), 1), nullptr);
  EXPECT_EQ(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%*d"), kHuge, 1), nullptr);
  // A negative * width means left-aligned in its absolute value, and the absolute value of the
  // lowest int does not fit an int.
  EXPECT_EQ(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%*d"), kNegativeHuge, 1), nullptr);
  EXPECT_EQ(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%.*f"), kHuge, 1.0), nullptr);

  // The width of 4096 includes the digit, which leaves 4095 spaces before the 1.
  CFStringRef widest = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%4096d|%.*d"), 1, kNegativeHuge, 2);
  ASSERT_NE(widest, nullptr) << "4096 is still a width, and a negative precision counts as none";
  EXPECT_EQ(ToUTF8(widest), std::string(4095, ' ') + "1|2");
  CFRelease(widest);
  // A width of -3 is left alignment in three columns, so two spaces follow the 7.
  CFStringRef leftAligned = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("[%*d]"), -3, 7);
  EXPECT_EQ(ToUTF8(leftAligned), "[7  ]");
  CFRelease(leftAligned);
  EXPECT_EQ(platform::live::Count("CFString"), 0u);
}

namespace {

// A va_list can be had only inside a variadic function, so this one exists to make one. The string
// is built before va_end, and the caller releases it.
CFStringRef FormatWithArguments(CFStringRef format, ...) {
  va_list arguments;
  va_start(arguments, format);
  CFStringRef string = CFStringCreateWithFormatAndArguments(nullptr, nullptr, format, arguments);
  va_end(arguments);
  return string;
}

}  // namespace

// A char pointer, an int and an object are drawn from one list in turn, so a conversion that read
// the wrong type would upset those after it.
TEST(CFString, FormatFromAnArgumentList) {
  CFStringRef string = FormatWithArguments(CFSTR("%s:%d:%@"), "file", 12, CFSTR("ok"));
  EXPECT_EQ(ToUTF8(string), "file:12:ok");
  CFRelease(string);
}

// Differs from %@ in a format, where a null object prints as (null).
TEST(CFString, ToUTF8OfNullIsEmpty) { EXPECT_EQ(ToUTF8(nullptr), ""); }
