/*
 * Checks reading icon family files through the Icon Services calls. The usual path turns a path
 * into an FSSpec, registers it to get an IconRef, asks that for an icon family handle and extracts
 * single elements into another handle. Expected results come from the files' own bytes, from a
 * separate decoder, or from small families assembled here byte by byte. The shared fixture ends
 * each of its tests by checking that no handle or IconRef is left alive and no misuse was counted,
 * so tests must dispose of what they obtain, even after an expected refusal.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "IconFiles.h"
#include "TemporaryDirectory.h"
#include "carbon/IconServices.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

namespace faults = platform::faults;
namespace fs = std::filesystem;

namespace {

// Every registration here uses this one pair, so registering a second file while the first is held
// is a registration of the same pair again.
constexpr OSType kCreator = 'ORDL';
constexpr OSType kType = 'pcrd';

FSSpec FSSpecOf(const fs::path& path) {
  FSRef ref;
  EXPECT_TRUE(platform::files::MakeRef(path, &ref)) << path;
  FSSpec fsSpec{};
  // No catalog information is requested, so the FSSpec is the only output filled in. The path goes
  // through an FSRef first, which needs an existing file.
  EXPECT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoNone, nullptr, nullptr, &fsSpec, nullptr), noErr);
  return fsSpec;
}

std::vector<uint8_t> Bytes(Handle h) {
  // The contents are copied out, so the result stays valid after the handle is resized or disposed
  // of. The handle must not be null, as it is dereferenced at once.
  const auto* start = reinterpret_cast<const uint8_t*>(*h);
  return std::vector<uint8_t>(start, start + GetHandleSize(h));
}

std::vector<uint8_t> FileBytes(const fs::path& path) {
  // Binary mode keeps the bytes exact. A file that fails to open yields an empty vector and no
  // error here, so a missing resource shows up only in the comparison that follows.
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class IconServices : public testing::Test {
 protected:
  // Runs after the test body, when every handle and IconRef must already have been given back.
  void TearDown() override {
    for (const char* kind : {"Handle", "IconRef"}) EXPECT_EQ(platform::live::Count(kind), 0u) << kind;
    EXPECT_EQ(platform::live::Misuses(), 0u);
  }

  // The caller owns the returned reference and has to release it. A failed registration is
  // recorded but does not stop the test, so the result can be null.
  static IconRef Register(const fs::path& path) {
    FSSpec fsSpec = FSSpecOf(path);
    IconRef icon = nullptr;
    EXPECT_EQ(RegisterIconRefFromIconFile(kCreator, kType, &fsSpec, &icon), noErr);
    return icon;
  }

  // Gives a new handle that the caller disposes of, separately from releasing the icon.
  static IconFamilyHandle FamilyOf(IconRef icon) {
    IconFamilyHandle family = nullptr;
    EXPECT_EQ(IconRefToIconFamily(icon, kSelectorAllAvailableData, &family), noErr);
    return family;
  }
};

TEST_F(IconServices, TheFamilyHoldsTheFileAndGivesItsImageAndMaskDecoded) {
  const fs::path file = BuiltResource("pc3.icns");
  IconRef icon = Register(file);
  IconFamilyHandle family = FamilyOf(icon);
  ASSERT_NE(family, nullptr);
  EXPECT_EQ(Bytes(reinterpret_cast<Handle>(family)), FileBytes(file));

  // Both start empty, so the sizes below come from the extraction: 128 x 128 pixels at 4 bytes
  // make 65536, and at 1 byte 16384.
  Handle image = NewHandle(0), mask = NewHandle(0);
  ASSERT_EQ(GetIconFamilyData(family, 'it32', image), noErr);
  ASSERT_EQ(GetIconFamilyData(family, 't8mk', mask), noErr);
  ASSERT_EQ(GetHandleSize(image), 65536);
  ASSERT_EQ(GetHandleSize(mask), 16384);

  // 32-bit ARGB: alpha first, then red, green, blue; the mask holds the coverage.
  const std::vector<uint8_t> rgba = DecodedIconFamily(file);
  const std::vector<uint8_t> argb = Bytes(image), coverage = Bytes(mask);
  // Fatal on a mismatch, because the loop indexes both buffers by the same pixel number.
  ASSERT_EQ(rgba.size(), argb.size());
  size_t differing = 0;
  for (size_t pixel = 0; pixel < coverage.size(); ++pixel) {
    // The color sits one byte later in ARGB than in RGBA. For pixel 2, bytes 9 to 11 of the image
    // are compared with bytes 8 to 10 of the decoded file, and coverage[2] with its byte 11. The
    // image's own alpha byte is not compared. Differences are added up so that a bad decode gives
    // one failure and not thousands.
    differing += std::memcmp(&argb[pixel * 4 + 1], &rgba[pixel * 4], 3) != 0 || coverage[pixel] != rgba[pixel * 4 + 3];
  }
  EXPECT_EQ(differing, 0u);

  DisposeHandle(mask);
  DisposeHandle(image);
  DisposeHandle(reinterpret_cast<Handle>(family));
  EXPECT_EQ(ReleaseIconRef(icon), noErr);
}

TEST_F(IconServices, AnElementTheFamilyLacksIsNotFound) {
  IconRef icon = Register(BuiltResource("pc1.icns"));
  IconFamilyHandle family = FamilyOf(icon);
  // Three bytes is a size no extraction here would produce, so finding it afterwards shows that
  // the refused call did not touch the handle.
  Handle data = NewHandle(3);
  EXPECT_EQ(GetIconFamilyData(family, 'il32', data), resNotFound);
  EXPECT_EQ(GetHandleSize(data), 3) << "left as it was";
  EXPECT_EQ(GetIconFamilyData(family, 'it32', nullptr), paramErr);
  EXPECT_EQ(GetIconFamilyData(nullptr, 'it32', data), paramErr);
  DisposeHandle(data);
  DisposeHandle(reinterpret_cast<Handle>(family));
  ReleaseIconRef(icon);
}

TEST_F(IconServices, RegisteringThePairAgainReadsTheNewFile) {
  IconRef first = Register(BuiltResource("pc1.icns"));
  IconRef second = Register(BuiltResource("pc2.icns"));
  ASSERT_NE(first, second);
  // Both families are fetched only after the second registration, so the first comparison would
  // fail if that registration had replaced the first icon's data.
  IconFamilyHandle firstFamily = FamilyOf(first), secondFamily = FamilyOf(second);
  EXPECT_EQ(Bytes(reinterpret_cast<Handle>(firstFamily)), FileBytes(BuiltResource("pc1.icns")))
      << "an IconRef keeps what it was registered with";
  EXPECT_EQ(Bytes(reinterpret_cast<Handle>(secondFamily)), FileBytes(BuiltResource("pc2.icns")));
  DisposeHandle(reinterpret_cast<Handle>(firstFamily));
  DisposeHandle(reinterpret_cast<Handle>(secondFamily));
  EXPECT_EQ(ReleaseIconRef(first), noErr);
  EXPECT_EQ(ReleaseIconRef(second), noErr);
}

struct BadFile {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* title;
  std::string bytes;  // the file's contents
};

// Deriving from the fixture brings its leak check along: a refused file must leave no handle or
// IconRef behind.
class IconServicesRefuses : public IconServices, public testing::WithParamInterface<BadFile> {};

TEST_P(IconServicesRefuses, AFileThatIsNoIconFamily) {
  const TemporaryDirectory directory;
  const fs::path file = directory.path / "bad.icns";
  // The temporary stream closes at the end of this statement, so the whole file is on disk before
  // it is registered. Writing a std::string also keeps any zero bytes in the contents.
  std::ofstream(file, std::ios::binary) << GetParam().bytes;
  FSSpec fsSpec = FSSpecOf(file);
  IconRef icon = nullptr;
  EXPECT_EQ(RegisterIconRefFromIconFile(kCreator, kType, &fsSpec, &icon), noIconDataAvailableErr);
  EXPECT_EQ(icon, nullptr);
}

// Keeps the family header, whose size field still gives the full length, so the result claims more
// than it holds. The length must not exceed the size of pc1.icns.
std::string Truncated(size_t length) {
  std::vector<uint8_t> bytes = FileBytes(BuiltResource("pc1.icns"));
  return std::string(bytes.begin(), bytes.begin() + static_cast<long>(length));
}

std::string WithSize(uint32_t size) {
  std::string bytes = Truncated(64);
  // The family's total size is the big-endian number in bytes 4 to 7, after the four-byte type. A
  // size of 4 is written as 00 00 00 04. The file itself stays 64 bytes long whatever is claimed.
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(size >> (24 - 8 * i));
  return bytes;
}

// pc1.icns with its first element's size (just after the family header) changed.
std::string WithFirstElementSize(uint32_t size) {
  std::vector<uint8_t> bytes = FileBytes(BuiltResource("pc1.icns"));
  // The element starts at byte 8 with its own four-byte type, which puts its size in bytes 12 to
  // 15.
  for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  return std::string(bytes.begin(), bytes.end());
}

// Sizes count their own 8-byte header, so a family size of 4 and an element size of 7 are both too
// small to be real, while the two huge values point far past the end of the file.
INSTANTIATE_TEST_SUITE_P(Each, IconServicesRefuses,
                         testing::Values(BadFile{"Empty", ""}, BadFile{"Text", "not an icon family at all"},
                                         BadFile{"Header", Truncated(8)}, BadFile{"Truncated", Truncated(100)},
                                         BadFile{"SizeBeyondTheFile", WithSize(0x7FFFFFFF)},
                                         BadFile{"SizeBelowTheHeader", WithSize(4)},
                                         BadFile{"ElementBeyondTheFamily", WithFirstElementSize(0x10000000)},
                                         BadFile{"ElementBelowItsHeader", WithFirstElementSize(7)}),
                         [](const auto& info) { return std::string(info.param.title); });

TEST_F(IconServices, ACorruptImageStillGivesTheWholeFrame) {
  const TemporaryDirectory directory;
  std::vector<uint8_t> bytes = FileBytes(BuiltResource("pc1.icns"));
  // The overwriting below is meant for image data, so the test stops if the file does not begin
  // with that element.
  ASSERT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "it32");
  // The size includes the element's 8-byte header, so the data runs from byte 16 up to 8 +
  // elementSize. Leaving both headers intact keeps the family well formed, which is why
  // registration still succeeds. As runs, each FF FF pair repeats a value 130 times. A plane has
  // 16384 pixels and 126 such runs reach 16380, so the next one crosses its end.
  const uint32_t elementSize = uint32_t{bytes[12]} << 24 | uint32_t{bytes[13]} << 16 | uint32_t{bytes[14]} << 8 | bytes[15];
  std::fill(bytes.begin() + 16, bytes.begin() + 8 + elementSize, 0xFF);  // runs that overflow the frame
  std::ofstream(directory.path / "corrupt.icns", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                     static_cast<std::streamsize>(bytes.size()));

  IconRef icon = Register(directory.path / "corrupt.icns");
  IconFamilyHandle family = FamilyOf(icon);
  Handle data = NewHandle(0), mask = NewHandle(0);
  EXPECT_EQ(GetIconFamilyData(family, 'it32', data), noErr);
  EXPECT_EQ(GetHandleSize(data), 65536) << "never more or less than the frame, whatever the runs say";
  EXPECT_EQ(GetIconFamilyData(family, 't8mk', mask), noErr) << "the other elements still read";
  DisposeHandle(mask);
  DisposeHandle(data);
  DisposeHandle(reinterpret_cast<Handle>(family));
  ReleaseIconRef(icon);
}

// Families of one element, whole or shorter than its frame needs.
struct ElementCase {
  // Also the test's name, so it has to be unique among the cases.
  std::string title;
  OSType type;
  std::vector<uint8_t> data;  // the element's data, after its header
  OSErr expected;
  // Left at 0 in the cases that expect a refusal, where it is not read.
  size_t frameBytes;  // what a whole element decodes to
};

std::string OneElementFamily(OSType type, const std::vector<uint8_t>& data) {
  std::string bytes;
  auto put = [&bytes](uint32_t value) {
    // Most significant byte first, as the format stores its numbers.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
  };
  put('icns');
  // Both sizes include headers: 256 bytes of data give 272 for the family, with its two 8-byte
  // headers, and 264 for the element.
  put(static_cast<uint32_t>(16 + data.size()));
  put(type);
  put(static_cast<uint32_t>(8 + data.size()));
  bytes.append(data.begin(), data.end());
  return bytes;
}

// One plane of the given pixels, all of one value: repeats of 130, then the rest as a repeat
// (3 or more) or a copy.
std::vector<uint8_t> Plane(size_t pixels, uint8_t value) {
  std::vector<uint8_t> runs;
  for (; pixels >= 130; pixels -= 130) runs.insert(runs.end(), {0xFF, value});
  // A repeat is written as its length plus 125, so lengths 3 to 130 become 128 to 255, and a copy
  // as its length minus 1. For 256 pixels, one repeat of 130 leaves 126, giving FF v FB v.
  if (pixels >= 3) runs.insert(runs.end(), {static_cast<uint8_t>(pixels + 125), value});
  else if (pixels > 0) {
    runs.push_back(static_cast<uint8_t>(pixels - 1));
    runs.insert(runs.end(), pixels, value);
  }
  return runs;
}

// Builds each type once whole and then cut at the places where a reader could run out of input.
// Masks are stored as plain bytes, images as run-length coded red, green and blue planes, so the
// two need different cuts.
std::vector<ElementCase> ElementCases() {
  struct Kind {
    const char* name;
    OSType type;
    size_t side;
  };
  std::vector<ElementCase> cases;
  for (const Kind& mask : {Kind{"s8mk", 's8mk', 16}, Kind{"l8mk", 'l8mk', 32}, Kind{"h8mk", 'h8mk', 48},
                           Kind{"t8mk", 't8mk', 128}}) {
    const size_t pixels = mask.side * mask.side;
    const std::vector<uint8_t> whole(pixels, 0x80);
    cases.push_back({std::string(mask.name) + "Whole", mask.type, whole, noErr, pixels});
    cases.push_back({std::string(mask.name) + "OneByteShort", mask.type, {whole.begin(), whole.end() - 1}, resNotFound, 0});
    cases.push_back({std::string(mask.name) + "Empty", mask.type, {}, resNotFound, 0});
  }
  for (const Kind& image : {Kind{"is32", 'is32', 16}, Kind{"il32", 'il32', 32}, Kind{"ih32", 'ih32', 48},
                            Kind{"it32", 'it32', 128}}) {
    const size_t pixels = image.side * image.side;
    // The 128-pixel image alone has four zero bytes ahead of its runs. Without them the whole case
    // would not be a valid element.
    std::vector<uint8_t> whole = image.type == 'it32' ? std::vector<uint8_t>(4, 0) : std::vector<uint8_t>{};
    for (uint8_t value : {0x11, 0x22}) {
      const std::vector<uint8_t> plane = Plane(pixels, value);
      whole.insert(whole.end(), plane.begin(), plane.end());
    }
    // The blue plane: all but its last pixel repeated, that one copied.
    std::vector<uint8_t> blue = Plane(pixels - 1, 0x33);
    // A control byte of 0 copies one byte. At 16 x 16 the blue plane is FF 33 FA 33 00 33: repeats
    // of 130 and 125, then the one copied pixel. Ending on a copy is what lets the next case cut
    // off a copied byte.
    blue.insert(blue.end(), {0x00, 0x33});
    std::vector<uint8_t> full = whole;
    full.insert(full.end(), blue.begin(), blue.end());
    cases.push_back({std::string(image.name) + "Whole", image.type, full, noErr, pixels * 4});
    cases.push_back({std::string(image.name) + "LastCopyCut", image.type, {full.begin(), full.end() - 1}, resNotFound, 0});
    std::vector<uint8_t> noLastRepeat = whole;
    const std::vector<uint8_t> shortBlue = Plane(pixels - 1, 0x33);
    // For all four sizes, one pixel less than the frame ends in a repeat, even at 128 x 128, where
    // 16383 leaves exactly 3. Dropping the last byte therefore always leaves a repeat's control
    // byte with no value.
    noLastRepeat.insert(noLastRepeat.end(), shortBlue.begin(), shortBlue.end() - 1);  // its byte missing
    cases.push_back({std::string(image.name) + "RepeatedByteMissing", image.type, noLastRepeat, resNotFound, 0});
    // At this point whole holds just the red and green planes, despite its name.
    cases.push_back({std::string(image.name) + "BluePlaneMissing", image.type, whole, resNotFound, 0});
  }
  return cases;
}

class IconServicesElement : public IconServices, public testing::WithParamInterface<ElementCase> {};

TEST_P(IconServicesElement, IsGivenWholeOrNotFound) {
  const ElementCase& element = GetParam();
  const TemporaryDirectory directory;
  std::ofstream(directory.path / "one.icns", std::ios::binary) << OneElementFamily(element.type, element.data);
  IconRef icon = Register(directory.path / "one.icns");
  IconFamilyHandle family = FamilyOf(icon);
  Handle data = NewHandle(3);
  EXPECT_EQ(GetIconFamilyData(family, element.type, data), element.expected);
  if (element.expected == noErr) {
    const std::vector<uint8_t> bytes = Bytes(data);
    ASSERT_EQ(bytes.size(), element.frameBytes);
    // Equal sizes single out the masks, which are stored uncompressed. The images are far smaller
    // than their frames: 14 bytes of runs for the 1024 of a 16 x 16 one.
    if (element.frameBytes == element.data.size()) {
      EXPECT_EQ(bytes, element.data) << "the mask as stored";
    } else {
      // The first pixel comes from repeats in all three planes, while the last takes its blue from
      // the final copy, so both kinds of run are checked.
      for (size_t pixel : {size_t{0}, bytes.size() / 4 - 1})  // ARGB
        EXPECT_EQ(std::vector<uint8_t>(&bytes[pixel * 4 + 1], &bytes[pixel * 4 + 4]), (std::vector<uint8_t>{0x11, 0x22, 0x33}))
            << "pixel " << pixel;
    }
  } else {
    EXPECT_EQ(GetHandleSize(data), 3) << "left as it was, as for a missing element";
  }
  DisposeHandle(data);
  DisposeHandle(reinterpret_cast<Handle>(family));
  ReleaseIconRef(icon);
}

INSTANTIATE_TEST_SUITE_P(EachType, IconServicesElement, testing::ValuesIn(ElementCases()),
                         [](const auto& info) { return info.param.title; });

TEST_F(IconServices, NoFileNoRegistration) {
  // A zeroed FSSpec names no file, which is reported differently from passing no FSSpec at all.
  FSSpec fsSpec{};
  IconRef icon = nullptr;
  EXPECT_EQ(RegisterIconRefFromIconFile(kCreator, kType, &fsSpec, &icon), fnfErr);
  EXPECT_EQ(RegisterIconRefFromIconFile(kCreator, kType, nullptr, &icon), paramErr);
  EXPECT_EQ(icon, nullptr);
}

TEST_F(IconServices, AFileOver16MiBOrNotARegularFileIsNotRead) {
  TemporaryDirectory directory;
  const fs::path large = directory.path / "large.icns", fifo = directory.path / "fifo.icns";
  TemporaryDirectory::Write(large, "");
  // One byte over the limit, 16777217 in all. Growing the file by resizing avoids writing that
  // much data.
  fs::resize_file(large, (size_t{16} << 20) + 1);
  // Opening a FIFO for reading normally blocks until a writer appears, and there is none, so an
  // attempt to read it would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const fs::path& path : {large, fifo}) {
    FSSpec fsSpec = FSSpecOf(path);
    IconRef icon = nullptr;
    // The same error as for a missing file, not the one for bad contents, which tells that the
    // size and kind are judged before the data.
    EXPECT_EQ(RegisterIconRefFromIconFile(kCreator, kType, &fsSpec, &icon), fnfErr) << path;
    EXPECT_EQ(icon, nullptr);
  }
}

TEST_F(IconServices, OnlyAllAvailableDataIsOffered) {
  IconRef icon = Register(BuiltResource("pc1.icns"));
  IconFamilyHandle family = nullptr;
  EXPECT_EQ(IconRefToIconFamily(icon, 0x00000001, &family), paramErr);
  EXPECT_EQ(family, nullptr);
  ReleaseIconRef(icon);
}

// Uses no fixture because it misuses references on purpose, and the fixture's final check would
// fail on that.
TEST(IconRefs, ReleasedOnesAreRefusedAndCountedAsMisuses) {
  FSSpec fsSpec = FSSpecOf(BuiltResource("pc1.icns"));
  IconRef icon = nullptr;
  ASSERT_EQ(RegisterIconRefFromIconFile(kCreator, kType, &fsSpec, &icon), noErr);
  EXPECT_EQ(ReleaseIconRef(icon), noErr);
  IconFamilyHandle family = nullptr;
  EXPECT_EQ(IconRefToIconFamily(icon, kSelectorAllAvailableData, &family), invalidIconRefErr);
  EXPECT_EQ(family, nullptr);
  EXPECT_EQ(ReleaseIconRef(icon), invalidIconRefErr);
  EXPECT_EQ(ReleaseIconRef(nullptr), invalidIconRefErr);
  // Three calls above were refused but only two misuses are counted, so the tally is not simply
  // the number of refusals.
  EXPECT_EQ(platform::live::Misuses(), 2u);
}

TEST_F(IconServices, FaultsFailEachCallByName) {
  const fs::path file = BuiltResource("pc1.icns");
  FSSpec fsSpec = FSSpecOf(file);
  IconRef icon = nullptr;
  faults::Inject("RegisterIconRefFromIconFile", memFullErr);
  EXPECT_EQ(RegisterIconRefFromIconFile(kCreator, kType, &fsSpec, &icon), memFullErr);
  EXPECT_EQ(icon, nullptr);
  // The same call now succeeds, so the injected fault was spent on one failure. The later steps
  // also fail once and then repeat the call.
  icon = Register(file);

  IconFamilyHandle family = nullptr;
  faults::Inject("IconRefToIconFamily", memFullErr, 1, icon);
  EXPECT_EQ(IconRefToIconFamily(icon, kSelectorAllAvailableData, &family), memFullErr);
  EXPECT_EQ(family, nullptr);
  family = FamilyOf(icon);

  Handle data = NewHandle(0);
  faults::Inject("GetIconFamilyData", memFullErr);
  EXPECT_EQ(GetIconFamilyData(family, 'it32', data), memFullErr);
  EXPECT_EQ(GetHandleSize(data), 0);

  faults::Inject("ReleaseIconRef", paramErr, 1, icon);
  EXPECT_EQ(ReleaseIconRef(icon), paramErr);
  // A failed release must leave the reference alive, so it is released once more at the end to
  // satisfy the fixture.
  EXPECT_TRUE(platform::live::IsLive("IconRef", icon));
  DisposeHandle(data);
  DisposeHandle(reinterpret_cast<Handle>(family));
  EXPECT_EQ(ReleaseIconRef(icon), noErr);
}

}  // namespace
