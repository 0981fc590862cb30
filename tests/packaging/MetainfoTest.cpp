// The AppStream metadata offers Orrendel for exactly the devices the program looks for
// (DeviceList): software centres match a plugged-in device's modalias against its globs.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "SupportedSwitches.h"

namespace {

std::vector<std::string> Modaliases() {
  std::ifstream file(ORRENDEL_SOURCE_DIR "/desktop/org.orrendel.Orrendel.metainfo.xml");
  std::stringstream text;
  text << file.rdbuf();
  const std::string xml = text.str();
  std::vector<std::string> globs;
  const std::regex modalias("<modalias>([^<]+)</modalias>");
  for (std::sregex_iterator match(xml.begin(), xml.end(), modalias), end; match != end; ++match)
    globs.push_back((*match)[1]);
  return globs;
}

// The kernel's modalias of a USB device: IDs in upper-case hexadecimal, then its release and classes.
std::string ModaliasOf(int vendor, int product) {
  char text[80];
  std::snprintf(text, sizeof text, "usb:v%04Xp%04Xd0100dc00dsc00dp00ic03isc00ip00in00", vendor, product);
  return text;
}

bool Offered(const std::vector<std::string>& globs, int vendor, int product) {
  for (const std::string& glob : globs)
    if (fnmatch(glob.c_str(), ModaliasOf(vendor, product).c_str(), 0) == 0) return true;
  return false;
}

TEST(SupportedSwitches, TheMetadataOffersOrrendelForTheProgramsDevicesAndNothingElse) {
  const std::vector<std::string> globs = Modaliases();
  ASSERT_FALSE(globs.empty());
  ForListedAndNeighbours([&globs](int vendor, int product) {
    EXPECT_EQ(Offered(globs, vendor, product), Listed(vendor, product)) << ModaliasOf(vendor, product);
  });
}

}  // namespace
