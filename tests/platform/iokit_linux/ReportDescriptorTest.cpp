/*
 * Checks the size computed for the largest feature report of a HID report descriptor, and that
 * malformed descriptors give no value. A table of named descriptors runs through one parameterized
 * test, and two more tests build their input in loops, for cut descriptors and for nested pushes.
 * All of them go through Parse, which hands the parser a heap copy of the exact length.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "iokit/linux/ReportDescriptor.h"

namespace {

using platform::linux_devices::MaxFeatureReportSize;
using Bytes = std::vector<uint8_t>;

// Feature reports 5 (3 bytes after the ID) and 4 (7 bytes after the ID), as the HID switches declare them.
const Bytes kHIDSwitch = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x05, 0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
                          0x75, 0x08, 0x95, 0x03, 0xB1, 0x02, 0x85, 0x04, 0x09, 0x02, 0x95, 0x07, 0xB1, 0x02, 0xC0};

// Reads a copy of exactly the given bytes, so that a sanitizer sees any read past them.
std::optional<uint32_t> Parse(const Bytes& bytes) {
  auto copy = std::make_unique<uint8_t[]>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), copy.get());
  // Empty input goes in as a null pointer with length 0, which the parser has to accept.
  return MaxFeatureReportSize(bytes.empty() ? nullptr : copy.get(), bytes.size());
}

struct Case {
  std::string name;
  Bytes descriptor;
  // 0 stands for a well-formed descriptor without feature reports, no value for a malformed one.
  std::optional<uint32_t> size;
};

class ReportDescriptors : public testing::TestWithParam<Case> {};

TEST_P(ReportDescriptors, GiveTheLargestFeatureReportOrNothingWhenMalformed) {
  EXPECT_EQ(Parse(GetParam().descriptor), GetParam().size);
}

// Sizes are in bytes and include the report ID where there is one: BitsRoundUp has 9 fields of 1
// bit, which take 2 bytes, and the ID makes 3.
const Case kCases[] = {
    {"HIDSwitch", kHIDSwitch, 8},
    {"Empty", {}, 0},
    {"OnlyInputAndOutput", {0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0x91, 0x02}, 0},
    // Without report IDs every feature field belongs to the one feature report.
    {"UnnumberedFieldsAddUp", {0x75, 0x08, 0x95, 0x04, 0xB1, 0x02, 0x95, 0x03, 0xB1, 0x02}, 7},
    {"BitsRoundUp", {0x85, 0x02, 0x75, 0x01, 0x95, 0x09, 0xB1, 0x02}, 3},
    {"FourByteData", {0x77, 0x08, 0x00, 0x00, 0x00, 0x97, 0x02, 0x00, 0x00, 0x00, 0xB1, 0x02}, 2},
    {"LongItemsAreSkipped", {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x75, 0x08, 0x95, 0x02, 0xB1, 0x02}, 2},
    {"PushAndPopRestore",
     {0x75, 0x08, 0x95, 0x02, 0xA4, 0x95, 0x10, 0xB1, 0x02, 0xB4, 0x85, 0x01, 0xB1, 0x02}, 17},
    {"ShortItemCutShort", {0x75, 0x08, 0x96, 0x01}, std::nullopt},
    {"LongItemCutShort", {0xFE, 0x05, 0x10, 0x01}, std::nullopt},
    {"LongItemHeaderCutShort", {0xFE, 0x01}, std::nullopt},
    {"ReportIDZero", {0x85, 0x00, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02}, std::nullopt},
    {"EndWithoutCollection", {0xC0}, std::nullopt},
    {"CollectionLeftOpen", {0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0xB1, 0x02}, std::nullopt},
    {"PopWithoutPush", {0xB4}, std::nullopt},
    {"PushLeftOpen", {0xA4}, std::nullopt},
    {"HugeReport", {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0xB1, 0x02}, std::nullopt},
    {"HugeInputReport", {0x77, 0xFF, 0xFF, 0x00, 0x00, 0x97, 0xFF, 0xFF, 0x00, 0x00, 0x81, 0x02}, std::nullopt},
};

// The names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, ReportDescriptors, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(ReportDescriptor, EveryCutOfAGoodDescriptorIsReadSafely) {
  for (size_t length = 0; length < kHIDSwitch.size(); ++length) {
    Bytes cut(kHIDSwitch.begin(), kHIDSwitch.begin() + static_cast<long>(length));
    auto size = Parse(cut);
    EXPECT_TRUE(!size || *size <= 8) << "cut at " << length;
  }
  // The byte dropped is the final 0xC0, which closes the collection.
  EXPECT_EQ(Parse(Bytes(kHIDSwitch.begin(), kHIDSwitch.end() - 1)), std::nullopt) << "the collection is left open";
}

TEST(ReportDescriptor, DeepPushesAreRefused) {
  // Every push has its pop, so only the depth can be the reason for the refusal: 32 levels are
  // accepted, 33 are not.
  Bytes pushes(33, 0xA4);
  pushes.insert(pushes.end(), 33, 0xB4);
  EXPECT_EQ(Parse(pushes), std::nullopt);
  Bytes fewer(32, 0xA4);
  fewer.insert(fewer.end(), 32, 0xB4);
  EXPECT_EQ(Parse(fewer), 0u);
}

}  // namespace
