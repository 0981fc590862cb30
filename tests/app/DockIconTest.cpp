#include <gtest/gtest.h>

#include "StderrCapture.h"
#include "app/DockIcon.h"
#include "carbon/UserSide.h"
#include "corefoundation/CFBundle.h"
#include "system/LiveObjects.h"

TEST(ChangeDockIconSmoke, ShowsAnIcon) {
  platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
  StderrCapture capture;
  ChangeDockIcon(2);
  EXPECT_EQ(capture.Stop(), "");
  EXPECT_EQ(CurrentIconNumber, 2);
  auto tile = platform::user::DockTileImage();
  EXPECT_EQ(tile.changes, 1u);
  EXPECT_EQ(tile.rgba.size(), 128u * 128 * 4);
  for (const char* kind : {"Handle", "IconRef", "GWorld", "CGImage"}) EXPECT_EQ(platform::live::Count(kind), 0u) << kind;
  EXPECT_EQ(platform::live::Misuses(), 0u);
}
