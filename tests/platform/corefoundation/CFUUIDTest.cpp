/*
 * Checks that UUID constants are shared objects found by their sixteen bytes, while created UUIDs
 * are objects of their own that equal a constant by value. Constants are neither counted as live
 * nor released; a created one counts until its release.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "corefoundation/CoreFoundation.h"
#include "system/LiveObjects.h"

namespace {

// Every call gives the same pointer, which callers compare and do not release.
CFUUIDRef PlugInInterface() {
  return CFUUIDGetConstantUUIDWithBytes(nullptr, 0xC2, 0x44, 0xE8, 0x58, 0x10, 0x9C, 0x11, 0xD4, 0x91, 0xD4, 0x00, 0x50,
                                        0xE4, 0xC6, 0x42, 0x6F);
}

}  // namespace

TEST(CFUUID, ConstantsAreUniqueByTheirBytes) {
  CFUUIDRef first = PlugInInterface();
  EXPECT_EQ(PlugInInterface(), first);
  // Differs from the first in the last byte alone, so the lookup has to compare all sixteen.
  CFUUIDRef other = CFUUIDGetConstantUUIDWithBytes(nullptr, 0xC2, 0x44, 0xE8, 0x58, 0x10, 0x9C, 0x11, 0xD4, 0x91, 0xD4,
                                                   0x00, 0x50, 0xE4, 0xC6, 0x42, 0x70);
  EXPECT_NE(other, first);
  EXPECT_FALSE(CFEqual(other, first));
  EXPECT_EQ(CFGetTypeID(first), CFUUIDGetTypeID());
  EXPECT_EQ(platform::live::Count("CFUUID"), 0u) << "constants are not counted";
}

TEST(CFUUID, BytesRoundTripAndCreatedUUIDsEqualTheConstant) {
  CFUUIDBytes bytes = CFUUIDGetUUIDBytes(PlugInInterface());
  const UInt8 expected[16] = {0xC2, 0x44, 0xE8, 0x58, 0x10, 0x9C, 0x11, 0xD4,
                              0x91, 0xD4, 0x00, 0x50, 0xE4, 0xC6, 0x42, 0x6F};
  EXPECT_EQ(std::memcmp(&bytes, expected, sizeof expected), 0);

  CFUUIDRef created = CFUUIDCreateFromUUIDBytes(nullptr, bytes);
  ASSERT_NE(created, nullptr);
  EXPECT_NE(created, PlugInInterface());
  EXPECT_TRUE(CFEqual(created, PlugInInterface()));
  // Equal objects need equal hashes, or a hashed lookup with a created UUID could miss an entry
  // stored under the constant.
  EXPECT_EQ(CFHash(created), CFHash(PlugInInterface()));
  EXPECT_EQ(platform::live::Count("CFUUID"), 1u);
  CFRelease(created);
  EXPECT_EQ(platform::live::Count("CFUUID"), 0u);
}
