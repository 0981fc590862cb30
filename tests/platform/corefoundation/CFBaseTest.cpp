/*
 * Checks the ownership rules that CoreFoundation objects share here: counting of references,
 * constants that stand outside the counting, type identity, equality and descriptions. Wrong use
 * is recorded as a misuse in the live-object registry, and the call returns a harmless value such
 * as 0 or false. The tests read these counters as absolute numbers, so each one needs them to
 * start from zero.
 */
#include <gtest/gtest.h>

#include "corefoundation/CoreFoundation.h"
#include "system/LiveObjects.h"

namespace live = platform::live;

namespace {

// The caller owns the one reference returned and has to release it. The number is read through the
// pointer during the call, so the address of the parameter is enough.
CFNumberRef MakeInt(int value) { return CFNumberCreate(kCFAllocatorDefault, kCFNumberIntType, &value); }

}  // namespace

TEST(CFBase, EachReferenceReleasedOnceFreesTheObject) {
  CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, "text", kCFStringEncodingASCII);
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(live::Count("CFString"), 1u);
  EXPECT_EQ(CFGetRetainCount(string), 1);
  EXPECT_EQ(CFRetain(string), string);
  EXPECT_EQ(CFGetRetainCount(string), 2);

  CFRelease(string);
  EXPECT_TRUE(live::IsLive("CFString", string)) << "one reference is still held";
  CFRelease(string);
  EXPECT_EQ(live::Count("CFString"), 0u);
  EXPECT_EQ(live::Misuses(), 0u);
}

// Three misuses in turn: the second release, the read of the value and the query of the retain
// count. Each is counted once and none may bring the object back.
TEST(CFBase, ReleaseOrUseOfADeadObjectIsAMisuse) {
  CFNumberRef number = MakeInt(7);
  CFRelease(number);
  ASSERT_EQ(live::Misuses(), 0u);

  CFRelease(number);
  EXPECT_EQ(live::Misuses(), 1u);
  int value = 0;
  EXPECT_FALSE(CFNumberGetValue(number, kCFNumberIntType, &value));
  EXPECT_EQ(CFGetRetainCount(number), 0);
  EXPECT_EQ(live::Misuses(), 3u);
}

// Neither address was ever registered as an object. The two releases and the type query are one
// misuse each, and the query answers 0, which stands for no type.
TEST(CFBase, ForeignAndNullReferencesAreMisusesNotCrashes) {
  int notAnObject = 0;
  CFRelease(&notAnObject);
  CFRelease(nullptr);
  EXPECT_EQ(CFGetTypeID(&notAnObject), 0u);
  EXPECT_EQ(live::Misuses(), 3u);
}

// The number is alive but is not a string, so the cast is caught by type and the length is 0. The
// misuse must not harm the number, which is still released normally.
TEST(CFBase, AnObjectOfAnotherTypeIsAMisuse) {
  CFNumberRef number = MakeInt(1);
  EXPECT_EQ(CFStringGetLength(reinterpret_cast<CFStringRef>(number)), 0);
  EXPECT_EQ(live::Misuses(), 1u);
  CFRelease(number);
}

TEST(CFBase, ConstantsAreNeitherCountedNorFreed) {
  CFStringRef constant = CFSTR("constant");
  EXPECT_EQ(CFSTR("constant"), constant) << "the same object for the same text";
  // One retain against three releases would free an ordinary object; a constant must survive it
  // with its text of eight characters intact and no misuse counted.
  CFRetain(constant);
  CFRelease(constant);
  CFRelease(constant);
  CFRelease(constant);
  EXPECT_EQ(CFStringGetLength(constant), 8);
  EXPECT_EQ(CFGetRetainCount(kCFBooleanTrue), CFGetRetainCount(constant));
  EXPECT_EQ(live::Count("CFString"), 0u);
  EXPECT_EQ(live::Misuses(), 0u);
}

TEST(CFBase, TypeIDsEqualityAndHash) {
  CFNumberRef one = MakeInt(1);
  CFStringRef text = CFStringCreateWithCString(nullptr, "1", kCFStringEncodingUTF8);
  EXPECT_EQ(CFGetTypeID(one), CFNumberGetTypeID());
  EXPECT_EQ(CFGetTypeID(text), CFStringGetTypeID());
  EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
  // The run loop comes from a Get function, so the test does not own it and does not release it.
  EXPECT_EQ(CFGetTypeID(CFRunLoopGetCurrent()), CFRunLoopGetTypeID());
  EXPECT_NE(CFStringGetTypeID(), CFNumberGetTypeID());

  EXPECT_TRUE(CFEqual(text, CFSTR("1")));
  // Equal objects must have equal hashes, whether created at run time or constant, or a hashed
  // collection would miss them.
  EXPECT_EQ(CFHash(text), CFHash(CFSTR("1")));
  EXPECT_FALSE(CFEqual(one, text)) << "objects of different types are never equal";
  EXPECT_FALSE(CFEqual(kCFBooleanTrue, kCFBooleanFalse));
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
  CFRelease(one);
  CFRelease(text);
}

TEST(CFBase, DescriptionsAsFormatsShowThem) {
  CFNumberRef number = MakeInt(-42);
  const struct {
    CFTypeRef object;
    const char* expected;
  } cases[] = {
      {CFSTR("plain text"), "plain text"},
      {number, "-42"},
      {kCFBooleanTrue, "true"},
      {CFUUIDGetConstantUUIDWithBytes(nullptr, 0xC2, 0x44, 0xE8, 0x58, 0x10, 0x9C, 0x11, 0xD4, 0x91, 0xD4, 0x00, 0x50,
                                      0xE4, 0xC6, 0x42, 0x6F),
       "C244E858-109C-11D4-91D4-0050E4C6426F"},
  };
  for (const auto& c : cases) {
    // The description is owned by the caller even when the object is itself a string, so it is
    // released in every case.
    CFStringRef description = CFCopyDescription(c.object);
    EXPECT_EQ(platform::cf::ToUTF8(description), c.expected);
    CFRelease(description);
  }
  CFRelease(number);
  EXPECT_EQ(live::Count("CFString"), 0u);
}
