/*
 * Makes platform calls fail on demand and checks that the failure shows in the result, then that
 * the next call works again. A fault is set by the name of the call with an error code, can be
 * tied to one object, and is used up by the first call it matches. Calls that return an object or
 * a Boolean show it as null or false; those that return an error code hand back the injected one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "corefoundation/CoreFoundation.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

namespace faults = platform::faults;

TEST(CoreFoundationFaults, AnInjectedFaultMakesTheCreationFail) {
  // The bundle rows need a main bundle, since each must first succeed without a fault.
  platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
  int value = 8;
  CFUUIDBytes bytes{};
  CFRunLoopSourceContext context{};
  // The calls pass a length of 4, which leaves out the literal's NUL.
  const UInt8 path[] = "/tmp";
  // The calls are wrapped in functions so that the loop can run them at a chosen moment, before,
  // during and after the fault. Where a row nests CFBundleGetMainBundle in another call, the fault
  // bears the outer name, so the inner call still goes through.
  const struct {
    const char* call;
    std::function<CFTypeRef()> make;
  } cases[] = {
      {"CFStringCreateWithCString", [] { return CFStringCreateWithCString(nullptr, "x", kCFStringEncodingASCII); }},
      {"CFStringCreateWithCharacters", [] { return CFStringCreateWithCharacters(nullptr, nullptr, 0); }},
      {"CFStringCreateWithFormat", [] { return CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d"), 1); }},
      {"CFNumberCreate", [&] { return CFNumberCreate(nullptr, kCFNumberIntType, &value); }},
      {"CFDictionaryCreateMutable",
       [] { return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, nullptr); }},
      {"CFUUIDCreateFromUUIDBytes", [&] { return CFUUIDCreateFromUUIDBytes(nullptr, bytes); }},
      {"CFRunLoopSourceCreate", [&] { return CFRunLoopSourceCreate(nullptr, 0, &context); }},
      {"CFURLCreateFromFileSystemRepresentation",
       [&] { return CFURLCreateFromFileSystemRepresentation(nullptr, path, 4, true); }},
      {"CFBundleGetMainBundle", [] { return CFBundleGetMainBundle(); }},
      {"CFBundleCopyBundleURL", [] { return CFBundleCopyBundleURL(CFBundleGetMainBundle()); }},
      {"CFBundleCopyResourcesDirectoryURL", [] { return CFBundleCopyResourcesDirectoryURL(CFBundleGetMainBundle()); }},
      {"CFBundleCopyResourceURL",
       [] { return CFBundleCopyResourceURL(CFBundleGetMainBundle(), CFSTR("main"), CFSTR("nib"), nullptr); }},
      {"CFBundleCopyLocalizedString",
       [] { return CFBundleCopyLocalizedString(CFBundleGetMainBundle(), CFSTR("k"), nullptr, nullptr); }},
  };
  for (const auto& c : cases) {
    CFTypeRef made = c.make();
    ASSERT_NE(made, nullptr) << c.call << " without a fault";
    CFRelease(made);
    // These calls report failure by null, so the value of the code does not show here.
    faults::Inject(c.call, -1);
    EXPECT_EQ(c.make(), nullptr) << c.call;
    CFTypeRef again = c.make();
    EXPECT_NE(again, nullptr) << c.call << " fails once only";
    // EXPECT lets the test go on after a null, so the release needs its own check.
    if (again) CFRelease(again);
  }
  EXPECT_EQ(platform::live::Misuses(), 0u);
}

TEST(CoreFoundationFaults, AnInjectedFaultMakesTheConversionFail) {
  CFStringRef serial = CFSTR("ab");
  char buffer[8];
  // Tied to this one string: the call with another string passes and leaves the fault waiting.
  faults::Inject("CFStringGetCString", -1, 1, serial);
  EXPECT_TRUE(CFStringGetCString(CFSTR("other"), buffer, sizeof buffer, kCFStringEncodingASCII)) << "another string";
  // "ab" as UTF-16 needs 6 of the 8 bytes, so the failure comes from the fault and not from the
  // size.
  EXPECT_FALSE(CFStringGetCString(serial, buffer, sizeof buffer, kCFStringEncodingUnicode));
  EXPECT_TRUE(CFStringGetCString(serial, buffer, sizeof buffer, kCFStringEncodingUnicode));

  int eight = 8, read = 0;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberIntType, &eight);
  faults::Inject("CFNumberGetValue", -1);
  EXPECT_FALSE(CFNumberGetValue(number, kCFNumberLongType, &read));
  EXPECT_TRUE(CFNumberGetValue(number, kCFNumberLongType, &read));
  EXPECT_EQ(read, 8);
  CFRelease(number);
}

TEST(CoreFoundationFaults, AnInjectedFaultMakesTheFileCallsFail) {
  const UInt8 path[] = "/tmp";
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, path, 4, true);
  FSRef ref;
  faults::Inject("CFURLGetFSRef", -1);
  EXPECT_FALSE(CFURLGetFSRef(url, &ref));
  // ASSERT, because the reference filled in here is used for the rest of the test.
  ASSERT_TRUE(CFURLGetFSRef(url, &ref));
  CFRelease(url);

  FSSpec fsSpec;
  // The file exists, so fnfErr can come only from the fault; the second call, with the same
  // arguments, succeeds.
  faults::Inject("FSGetCatalogInfo", fnfErr);
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &fsSpec, nullptr), fnfErr);
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &fsSpec, nullptr), noErr);
  EXPECT_EQ(platform::files::PathOf(&fsSpec), "/tmp");
}
