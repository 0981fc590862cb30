/*
 * Checks how CFDictionary matches keys, holds and drops references, copies itself, visits its
 * pairs and prints them. The helpers return objects that the calling test owns, so each test
 * balances them with CFRelease. Retain counts read between the steps show which references the
 * dictionary itself has taken or given up. After the final releases the tests ask platform::live
 * for objects still alive or for misuse, which turns a lost or doubled release into a failure.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "corefoundation/CoreFoundation.h"
#include "system/LiveObjects.h"

namespace live = platform::live;

namespace {

CFNumberRef MakeInt(int value) { return CFNumberCreate(nullptr, kCFNumberIntType, &value); }

CFStringRef MakeString(const char* text) { return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8); }

// The type callbacks make the dictionary retain its keys and values and compare keys with CFEqual
// and CFHash. The capacity of 0 sets no limit on the number of pairs.
CFMutableDictionaryRef MakeDictionary() {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

}  // namespace

TEST(CFDictionary, KeysMatchByValue) {
  CFMutableDictionaryRef dictionary = MakeDictionary();
  CFNumberRef seven = MakeInt(7);
  CFDictionarySetValue(dictionary, CFSTR("VendorID"), seven);

  CFStringRef sameText = MakeString("VendorID");
  // EXPECT_EQ compares pointers here, so the lookup has to return the very object that was stored,
  // not an equal one.
  EXPECT_EQ(CFDictionaryGetValue(dictionary, sameText), seven) << "another string with the same text";
  EXPECT_TRUE(CFDictionaryContainsKey(dictionary, sameText));
  EXPECT_EQ(CFDictionaryGetValue(dictionary, CFSTR("ProductID")), nullptr);
  const void* value = nullptr;
  EXPECT_FALSE(CFDictionaryGetValueIfPresent(dictionary, CFSTR("ProductID"), &value));
  EXPECT_TRUE(CFDictionaryGetValueIfPresent(dictionary, sameText, &value));
  EXPECT_EQ(value, seven);

  // Number keys of different types but equal value are the same key.
  SInt64 wide = 3;
  CFNumberRef wideThree = CFNumberCreate(nullptr, kCFNumberSInt64Type, &wide);
  CFNumberRef three = MakeInt(3);
  CFDictionarySetValue(dictionary, wideThree, CFSTR("three"));
  EXPECT_EQ(CFDictionaryGetValue(dictionary, three), CFSTR("three"));
  // The two pairs are the one under "VendorID" and the one under the number 3.
  EXPECT_EQ(CFDictionaryGetCount(dictionary), 2);

  // The casts give the list a single element type. The dictionary goes first, so the remaining
  // releases drop the last references to the numbers and the string.
  for (CFTypeRef object : {static_cast<CFTypeRef>(dictionary), CFTypeRef(seven), CFTypeRef(sameText),
                           CFTypeRef(wideThree), CFTypeRef(three)}) {
    CFRelease(object);
  }
  EXPECT_EQ(live::Count("CFNumber"), 0u);
  // CFSTR constants served as key and value above and are not released, yet the count must be
  // zero, so they are not counted as live strings.
  EXPECT_EQ(live::Count("CFString"), 0u);
  EXPECT_EQ(live::Count("CFDictionary"), 0u);
  EXPECT_EQ(live::Misuses(), 0u);
}

TEST(CFDictionary, KeysAndValuesAreHeldWhileInTheDictionary) {
  CFMutableDictionaryRef dictionary = MakeDictionary();
  CFStringRef key = MakeString("key");
  CFNumberRef first = MakeInt(1);
  CFNumberRef second = MakeInt(2);

  CFDictionarySetValue(dictionary, key, first);
  // One reference belongs to this test and one to the dictionary.
  EXPECT_EQ(CFGetRetainCount(key), 2);
  EXPECT_EQ(CFGetRetainCount(first), 2);

  // Replacing releases the old value and holds the new; the key stays held once.
  CFDictionarySetValue(dictionary, key, second);
  EXPECT_EQ(CFGetRetainCount(first), 1);
  EXPECT_EQ(CFGetRetainCount(second), 2);
  EXPECT_EQ(CFGetRetainCount(key), 2);
  EXPECT_EQ(CFDictionaryGetValue(dictionary, key), second);

  // Adding to a present key changes nothing.
  CFDictionaryAddValue(dictionary, key, first);
  EXPECT_EQ(CFDictionaryGetValue(dictionary, key), second);
  EXPECT_EQ(CFGetRetainCount(first), 1);

  // Setting the value already there keeps it alive.
  CFRelease(second);
  // Only the dictionary's reference is left at this point. Releasing the old value before
  // retaining the new one would take the count to zero and destroy the object being stored.
  CFDictionarySetValue(dictionary, key, second);
  EXPECT_EQ(CFGetRetainCount(second), 1);

  CFDictionaryRemoveValue(dictionary, key);
  EXPECT_EQ(CFDictionaryGetCount(dictionary), 0);
  EXPECT_EQ(CFGetRetainCount(key), 1);
  // The removal dropped the last reference, so second must not be passed to a CF function from
  // here on.
  EXPECT_FALSE(live::IsLive("CFNumber", second)) << "its last holder was the dictionary";
  CFDictionaryRemoveValue(dictionary, key);  // absent: nothing happens

  // Disposing of the dictionary releases what it still holds.
  CFDictionaryAddValue(dictionary, key, first);
  CFRelease(key);
  CFRelease(first);
  // The remaining number is first, which the dictionary alone now holds.
  EXPECT_EQ(live::Count("CFNumber"), 1u);
  CFRelease(dictionary);
  EXPECT_EQ(live::Count("CFNumber"), 0u);
  EXPECT_EQ(live::Count("CFString"), 0u);
  EXPECT_EQ(live::Misuses(), 0u);
}

TEST(CFDictionary, MutableCopyHoldsItsOwnReferences) {
  CFMutableDictionaryRef original = MakeDictionary();
  CFNumberRef value = MakeInt(9);
  CFDictionarySetValue(original, CFSTR("a"), value);
  CFDictionarySetValue(original, CFSTR("b"), CFSTR("text"));

  CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 0, original);
  ASSERT_NE(copy, nullptr);
  // The three holders are this test, the original and the copy. Releasing both dictionaries later
  // brings the count back to 1.
  EXPECT_EQ(CFGetRetainCount(value), 3);
  EXPECT_TRUE(CFEqual(copy, original));
  CFDictionaryRemoveValue(copy, CFSTR("b"));
  EXPECT_FALSE(CFEqual(copy, original));
  EXPECT_EQ(CFDictionaryGetCount(original), 2);

  // The original goes first, so the lookup that follows works only if the copy has references of
  // its own.
  CFRelease(original);
  EXPECT_EQ(CFDictionaryGetValue(copy, CFSTR("a")), value);
  CFRelease(copy);
  EXPECT_EQ(CFGetRetainCount(value), 1);
  CFRelease(value);
  EXPECT_EQ(live::Misuses(), 0u);
}

TEST(CFDictionary, ApplyVisitsEveryPairOnce) {
  CFMutableDictionaryRef dictionary = MakeDictionary();
  for (int i = 0; i < 20; ++i) {
    CFNumberRef key = MakeInt(i);
    CFNumberRef value = MakeInt(i * i);
    CFDictionarySetValue(dictionary, key, value);
    // Dropping the local references leaves the dictionary as sole owner of all 40 numbers, which
    // is why releasing it must bring the count to zero at the end.
    CFRelease(key);
    CFRelease(value);
  }
  std::map<int, int> seen;
  // The callback is a plain function pointer, so the lambda cannot capture and reaches the map
  // through the context argument.
  CFDictionaryApplyFunction(
      dictionary,
      [](const void* key, const void* value, void* context) {
        int k = 0, v = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(key), kCFNumberIntType, &k);
        // The sum below exposes repeated visits: key 3 gives 9 + 1 = 10 once, but 20 if visited
        // twice. Adding 1 makes this work for key 0 too, whose value of 0 would otherwise hide a
        // repeat.
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberIntType, &v);
        (*static_cast<std::map<int, int>*>(context))[k] += v + 1;
      },
      &seen);
  ASSERT_EQ(seen.size(), 20u);
  for (const auto& [key, value] : seen) EXPECT_EQ(value, key * key + 1);
  CFRelease(dictionary);
  EXPECT_EQ(live::Count("CFNumber"), 0u);
}

TEST(CFDictionary, WithoutCallBacksPointersAreKeysAndNothingIsHeld) {
  CFMutableDictionaryRef dictionary = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
  CFStringRef key = MakeString("key");
  CFStringRef sameText = MakeString("key");
  // A plain int is not a CF object, so it can be a value only because no callback will try to
  // retain it.
  static int payload = 0;
  CFDictionarySetValue(dictionary, key, &payload);
  EXPECT_EQ(CFGetRetainCount(key), 1);
  EXPECT_EQ(CFDictionaryGetValue(dictionary, key), &payload);
  EXPECT_EQ(CFDictionaryGetValue(dictionary, sameText), nullptr) << "compared as pointers";
  CFRelease(dictionary);
  CFRelease(key);
  CFRelease(sameText);
  EXPECT_EQ(live::Misuses(), 0u);
}

TEST(CFDictionary, DescriptionListsThePairs) {
  CFMutableDictionaryRef dictionary = MakeDictionary();
  CFDictionarySetValue(dictionary, CFSTR("Size"), kCFBooleanTrue);
  CFStringRef description = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@"), dictionary);
  EXPECT_EQ(platform::cf::ToUTF8(description), "{ Size = true; }");
  CFRelease(description);
  CFRelease(dictionary);
  EXPECT_EQ(live::Count("CFString"), 0u);
}
