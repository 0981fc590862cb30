// The udev rule gives access to exactly the devices the program looks for (DeviceList), for
// both kinds of node, and to no neighbour of them; the device listing names the same ones.
#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "SupportedSwitches.h"
#include "iokit/linux/LinuxDevices.h"

namespace {

struct Rule {
  std::string subsystem, vendor, product;
};

std::vector<Rule> Rules() {
  std::ifstream file(ORRENDEL_SOURCE_DIR "/packaging/udev/70-orrendel.rules");
  std::vector<Rule> rules;
  const std::regex rule(
      R"re(SUBSYSTEM=="(\w+)".*ATTRS?\{idVendor\}=="([^"]+)", ATTRS?\{idProduct\}=="([^"]+)", TAG\+="uaccess")re");
  std::string line;
  while (std::getline(file, line)) {
    std::smatch match;
    if (std::regex_search(line, match, rule)) rules.push_back({match[1], match[2], match[3]});
  }
  return rules;
}

// sysfs writes the IDs as four lower-case hexadecimal digits.
std::string Hex(int id) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", id);
  return text;
}

bool Granted(const std::vector<Rule>& rules, const std::string& subsystem, int vendor, int product) {
  for (const Rule& rule : rules) {
    if (rule.subsystem == subsystem && fnmatch(rule.vendor.c_str(), Hex(vendor).c_str(), 0) == 0 &&
        fnmatch(rule.product.c_str(), Hex(product).c_str(), 0) == 0)
      return true;
  }
  return false;
}

TEST(SupportedSwitches, TheUdevRuleAndTheListingTakeTheProgramsDevicesAndNothingElse) {
  std::vector<Rule> rules = Rules();
  ASSERT_FALSE(rules.empty());
  ForListedAndNeighbours([&rules](int vendor, int product) {
    for (const char* subsystem : {"usb", "hidraw"}) {
      EXPECT_EQ(Granted(rules, subsystem, vendor, product), Listed(vendor, product))
          << subsystem << " " << Hex(vendor) << ":" << Hex(product);
    }
    EXPECT_EQ(platform::linux_devices::IsSupportedSwitch(vendor, product), Listed(vendor, product))
        << "the device listing: " << Hex(vendor) << ":" << Hex(product);
  });
}

}  // namespace
