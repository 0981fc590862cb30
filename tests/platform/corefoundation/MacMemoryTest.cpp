/*
 * Exercises the pointer and handle blocks of the classic Memory Manager, which report errors
 * through MemError and not through their results. MemError tells of the latest call, a success
 * setting it back to noErr, so the tests read it straight after the call in question. Live counts
 * show which blocks still exist, and the misuse count shows calls made on blocks already disposed
 * of.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "coreservices/MacMemory.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

namespace faults = platform::faults;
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
  faults::Inject("NewPtr", memFullErr);
  EXPECT_EQ(NewPtr(8), nullptr);
  EXPECT_EQ(MemError(), memFullErr);
  // The fault was used up by the first call; a negative size fails by itself, with the same error.
  EXPECT_EQ(NewPtr(-1), nullptr);
  EXPECT_EQ(MemError(), memFullErr);
  Ptr empty = NewPtr(0);
  EXPECT_NE(empty, nullptr) << "an empty block still has an address";
  DisposePtr(empty);
  DisposePtr(nullptr);
  EXPECT_EQ(MemError(), paramErr);
  EXPECT_EQ(live::Count("Ptr"), 0u);
}

// A handle points to a pointer to the block, so the bytes are reached through *h. Even at size
// zero that inner pointer is not null.
TEST(Handles, NewBlocksAreZeroedAndEmptyOnesStillPointSomewhere) {
  Handle h = NewHandle(16);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(GetHandleSize(h), 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ((*h)[i], 0);

  Handle empty = NewHandle(0);
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(*empty, nullptr);
  EXPECT_EQ(GetHandleSize(empty), 0);

  EXPECT_EQ(NewHandle(-1), nullptr);
  EXPECT_EQ(MemError(), memFullErr);
  // The two blocks above; the refused one of size -1 adds nothing.
  EXPECT_EQ(live::Count("Handle"), 2u);
  DisposeHandle(h);
  DisposeHandle(empty);
  EXPECT_EQ(live::Count("Handle"), 0u);
}

TEST(Handles, ResizingKeepsTheBytesAndZeroesTheNewOnes) {
  Handle h = NewHandle(4);
  std::memcpy(*h, "abcd", 4);
  SetHandleSize(h, 8);
  EXPECT_EQ(MemError(), noErr);
  ASSERT_EQ(GetHandleSize(h), 8);
  // The literal spells out its zeros and the length is given, so the four added bytes are compared
  // too.
  EXPECT_EQ(std::memcmp(*h, "abcd\0\0\0\0", 8), 0);
  SetHandleSize(h, 2);
  ASSERT_EQ(GetHandleSize(h), 2);
  EXPECT_EQ(std::memcmp(*h, "ab", 2), 0);
  // A refused resize leaves the block as it was, at 2 bytes.
  SetHandleSize(h, -1);
  EXPECT_EQ(MemError(), memFullErr);
  EXPECT_EQ(GetHandleSize(h), 2);
  DisposeHandle(h);
}

TEST(Handles, ALockedBlockKeepsItsSizeAndAddress) {
  Handle h = NewHandle(4);
  // While locked, the pointer copied from *h has to stay good, so growth is refused with
  // memLockedErr. The same resize works after HUnlock.
  HLock(h);
  Ptr address = *h;
  SetHandleSize(h, 4096);
  EXPECT_EQ(MemError(), memLockedErr);
  EXPECT_EQ(GetHandleSize(h), 4);
  EXPECT_EQ(*h, address);
  HUnlock(h);
  SetHandleSize(h, 4096);
  EXPECT_EQ(MemError(), noErr);
  EXPECT_EQ(GetHandleSize(h), 4096);
  DisposeHandle(h);
}

// A null handle gives the same error as a disposed one but is not counted as a misuse. The three
// misuses are the size query, the resize and the second dispose, all on the disposed handle.
TEST(Handles, NullAndDisposedHandlesAreRefusedAndCounted) {
  EXPECT_EQ(GetHandleSize(nullptr), 0);
  EXPECT_EQ(MemError(), nilHandleErr);
  Handle h = NewHandle(4);
  DisposeHandle(h);
  EXPECT_EQ(live::Misuses(), 0u);
  EXPECT_EQ(GetHandleSize(h), 0);
  EXPECT_EQ(MemError(), nilHandleErr);
  SetHandleSize(h, 8);
  EXPECT_EQ(MemError(), nilHandleErr);
  DisposeHandle(h);
  EXPECT_EQ(MemError(), nilHandleErr);
  EXPECT_EQ(live::Misuses(), 3u);
}

TEST(Handles, FaultsFailTheCallsByName) {
  faults::Inject("NewHandle", memFullErr);
  EXPECT_EQ(NewHandle(8), nullptr);
  EXPECT_EQ(MemError(), memFullErr);
  Handle h = NewHandle(8);
  ASSERT_NE(h, nullptr);

  // Tied to h; the failed resize leaves its size at 8.
  faults::Inject("SetHandleSize", memFullErr, 1, h);
  SetHandleSize(h, 64);
  EXPECT_EQ(MemError(), memFullErr);
  EXPECT_EQ(GetHandleSize(h), 8);
  DisposeHandle(h);
  EXPECT_EQ(live::Count("Handle"), 0u);
}
