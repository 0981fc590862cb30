#include <gtest/gtest.h>

#include <cstring>

#include "coreservices/MacMemory.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

namespace live = platform::live;

TEST(Pointers, BlockIsWritableAndLiveUntilDisposedOnce) {
  Ptr block = NewPtr(48);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(MemError(), noErr);
  std::memset(block, 0x5A, 48);
  EXPECT_EQ(live::Count("Ptr"), 1u);
  DisposePtr(block);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(live::Count("Ptr"), 0u);
  DisposePtr(block);
  EXPECT_EQ(MemError(), paramErr);
  EXPECT_EQ(live::Misuses(), 1u) << "a second dispose is a misuse, never a double free";
}

TEST(Pointers, BlocksThatCannotBeMadeAreNull) {
  platform::faults::Inject("NewPtr", memFullErr);
  EXPECT_EQ(NewPtr(8), nullptr);
  EXPECT_EQ(MemError(), memFullErr);
  EXPECT_EQ(NewPtr(-1), nullptr);
  EXPECT_EQ(MemError(), memFullErr);
  Ptr empty = NewPtr(0);
  EXPECT_NE(empty, nullptr) << "an empty block still has an address";
  DisposePtr(empty);
  DisposePtr(nullptr);
  EXPECT_EQ(MemError(), paramErr);
  EXPECT_EQ(live::Count("Ptr"), 0u);
}
