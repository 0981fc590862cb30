// Every test runs on the virtual clock: waits and timers cost no real time.
#include <gtest/gtest.h>

#include "system/Clock.h"

int main(int argc, char** argv) {
  platform::clock::UseVirtual();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
