#include <gtest/gtest.h>

#include <string>

#include "system/LiveObjects.h"

using platform::live::RecentDeaths;

namespace {

// However many objects die, the record holds the kinds of the last few only.
TEST(RecentDeaths, RemembersTheLastDeathsOnly) {
  RecentDeaths<int> deaths(3);
  for (int name = 1; name <= 1000; ++name) deaths.Died(name, name % 2 ? "odd" : "even");
  EXPECT_EQ(deaths.Size(), 3u);
  EXPECT_EQ(deaths.KindOf(1000), "even");
  EXPECT_EQ(deaths.KindOf(998), "even");
  EXPECT_EQ(deaths.KindOf(997), std::nullopt) << "forgotten";
  EXPECT_EQ(deaths.KindOf(1), std::nullopt);
}

// A name that dies, comes back for a new object and dies again keeps its latest kind until
// its latest death is forgotten, not its first.
TEST(RecentDeaths, ANameReusedKeepsItsLatestDeath) {
  RecentDeaths<const void*> deaths(2);
  int a = 0, b = 0, c = 0;
  deaths.Died(&a, "CFString");
  deaths.Reborn(&a);
  EXPECT_EQ(deaths.KindOf(&a), std::nullopt) << "live again";
  deaths.Died(&a, "CFNumber");
  deaths.Died(&b, "CFString");
  EXPECT_EQ(deaths.KindOf(&a), "CFNumber") << "the first death of &a was forgotten, not its latest";
  deaths.Died(&c, "CFURL");
  EXPECT_EQ(deaths.KindOf(&a), std::nullopt);
  EXPECT_EQ(deaths.KindOf(&b), "CFString");
  EXPECT_EQ(deaths.KindOf(&c), "CFURL");
}

}  // namespace
