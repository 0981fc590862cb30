// Where a window goes among the monitors: centred in a work area and kept in it, and a place
// off every monitor brought back onto the nearest one, with one or two monitors side by side.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <vector>

#include "frontends/gtk/WindowPlacement.h"

namespace {

using platform::gtk::BroughtOnto;
using platform::gtk::CentredIn;

TEST(WindowPlacement, AWindowIsCentredInTheAreaAndItsTopLeftCornerStaysInIt) {
  const struct {
    const char* what;
    GdkRectangle area;
    int width, height;
    int x, y;
  } cases[] = {
      {"fits", {0, 0, 1024, 768}, 480, 466, 272, 151},
      {"below a panel", {0, 32, 1024, 736}, 480, 466, 272, 167},
      {"on a second monitor", {1920, 0, 960, 540}, 500, 480, 2150, 30},
      {"exactly the area's size", {0, 0, 512, 384}, 512, 384, 0, 0},
      {"higher than the area", {0, 0, 512, 384}, 480, 466, 16, 0},
      {"wider and higher than the area", {100, 50, 512, 384}, 700, 466, 100, 50},
  };
  for (const auto& c : cases) {
    const GdkPoint place = CentredIn(c.area, c.width, c.height);
    EXPECT_EQ(place.x, c.x) << c.what;
    EXPECT_EQ(place.y, c.y) << c.what;
  }
}

TEST(WindowPlacement, APlaceOffTheMonitorsComesBackOntoTheNearest) {
  // A 1920×1080 monitor with a 1024×768 one at its right, their tops in line.
  const std::vector<GdkRectangle> monitors{{0, 0, 1920, 1080}, {1920, 0, 1024, 768}};
  const struct {
    const char* what;
    GdkRectangle window;
    int x, y;
  } cases[] = {
      {"wholly on the first", {100, 200, 128, 128}, 100, 200},
      {"wholly on the second", {2000, 600, 128, 128}, 2000, 600},
      {"across both: onto the one that shows most of it", {1900, 100, 128, 128}, 1920, 100},
      {"below the second, beside the first", {2500, 900, 128, 128}, 2500, 640},
      {"far right of every monitor", {9000, 100, 128, 128}, 2944 - 128, 100},
      {"left of every monitor", {-500, 500, 128, 128}, 0, 500},
      {"above every monitor", {300, -200, 128, 128}, 300, 0},
      {"larger than every monitor", {-50, -50, 3000, 1200}, 0, 0},
  };
  for (const auto& c : cases) {
    const GdkPoint place = BroughtOnto(monitors, c.window);
    EXPECT_EQ(place.x, c.x) << c.what;
    EXPECT_EQ(place.y, c.y) << c.what;
  }
  const GdkPoint unmoved = BroughtOnto({}, {-500, 7000, 128, 128});
  EXPECT_EQ(unmoved.x, -500) << "no monitor to bring it onto";
  EXPECT_EQ(unmoved.y, 7000);
}

}  // namespace
