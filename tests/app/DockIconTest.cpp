/*
 * Runs ChangeDockIcon against a platform layer whose calls can be counted, traced and made to
 * fail, and judges it by its stderr text, CurrentIconNumber and the Dock tile's picture and change
 * count. The number decides what a request does: asking for the current one does nothing, another
 * one builds and shows an icon. A failure up to and including registration leaves the number
 * alone, so a repeat tries again; a later failure has already taken the number, so a repeat is
 * silent. The fixture sets the main bundle before a test and expects nothing live after it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "IconFiles.h"
#include "StderrCapture.h"
#include "app/DockIcon.h"
#include "carbon/UserSide.h"
#include "corefoundation/CFBundle.h"
#include "system/Faults.h"

namespace faults = platform::faults;
namespace fs = std::filesystem;

namespace {

// Requests an icon and returns what the request wrote to stderr. An empty result does not prove
// success, since a refused registration and a refused tile are silent too; tests therefore also
// look at the number and the tile.
std::string Change(int iconNumber) {
  StderrCapture capture;
  ChangeDockIcon(iconNumber);
  return capture.Stop();
}

// The bundle is set again before each test because some tests put null in its place. The check in
// TearDown also covers tests that end in a failed step, so an error path that leaks is caught
// there.
class DockIcon : public testing::Test {
 protected:
  void SetUp() override { platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR); }
  void TearDown() override { ExpectNothingLive(); }
};

struct IconCase {
  int iconNumber;
  const char* art;
};

class DockIconShows : public DockIcon, public testing::WithParamInterface<IconCase> {};

TEST_P(DockIconShows, TheIconFamilyWithItsMaskAsAlpha) {
  const IconCase& icon = GetParam();
  EXPECT_EQ(Change(icon.iconNumber), "");
  EXPECT_EQ(CurrentIconNumber, icon.iconNumber);

  platform::dock::TileImage tile = platform::user::DockTileImage();
  EXPECT_EQ(tile.changes, 1u);
  EXPECT_EQ(tile.width, 128u);
  EXPECT_EQ(tile.height, 128u);
  ExpectDockTileShows(std::string(icon.art) + ".icns");

  // And the art the family was made from: the same coverage, the same colours where it shows.
  std::vector<uint8_t> art = IconArt(icon.art);
  ASSERT_EQ(art.size(), tile.rgba.size());
  size_t differing = 0;
  for (size_t i = 0; i < art.size(); i += 4) {
    // Pixels are four bytes with alpha last. Alpha must match everywhere, but the three colour
    // bytes count only where alpha is not 0, because the colour under a fully transparent pixel
    // cannot be seen and may differ between the art and the icon family.
    const bool same = art[i + 3] == tile.rgba[i + 3] &&
                      (art[i + 3] == 0 || std::equal(&art[i], &art[i + 3], &tile.rgba[i]));
    differing += !same;
  }
  EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(EachIcon, DockIconShows,
                         testing::Values(IconCase{0, "pc1"}, IconCase{1, "pc2"}, IconCase{2, "pc3"},
                                         IconCase{3, "pc4"}, IconCase{4, "tessaline"}),
                         [](const auto& info) { return std::string(info.param.art); });

TEST_F(DockIcon, TheFiveIconsAreClearlyDifferent) {
  const char* files[] = {"pc1.icns", "pc2.icns", "pc3.icns", "pc4.icns", "tessaline.icns"};
  for (const char* a : files) {
    for (const char* b : files) {
      // Compares the addresses of the names, not their letters. This drops a file paired with
      // itself and the second order of a pair, so five files give ten comparisons.
      if (a >= b) continue;
      std::vector<uint8_t> first = DecodedIconFamily(BuiltResource(a)), second = DecodedIconFamily(BuiltResource(b));
      size_t differing = 0;
      for (size_t i = 0; i + 4 <= first.size(); i += 4) differing += !std::equal(&first[i], &first[i + 4], &second[i]);
      // The count is of pixels, not bytes: 128 * 128 / 4 is 4096, so more than a quarter of the
      // 16384 pixels must differ.
      EXPECT_GT(differing, 128u * 128 / 4) << a << " and " << b;
    }
  }
}

TEST_F(DockIcon, TheSameNumberAgainRebuildsNothing) {
  EXPECT_EQ(Change(2), "");
  EXPECT_EQ(Change(2), "");
  EXPECT_EQ(platform::user::DockTileImage().changes, 1u);
  // One call after two requests shows that the second returned before the first platform call, not
  // merely that it drew the same picture.
  EXPECT_EQ(faults::Calls("CFBundleGetMainBundle"), 1);
  EXPECT_EQ(faults::Calls("RegisterIconRefFromIconFile"), 1);
  ExpectDockTileShows("pc3.icns");
}

// The two NewHandle, GetIconFamilyData and NewGWorldFromPtr calls serve the image first and the
// mask second. The failure tables below rely on this order when they let one call pass to reach
// the mask. The icon reference is released before the tile is set.
TEST_F(DockIcon, CallsThePlatformInTheOrderOfItsSteps) {
  faults::StartTrace();
  ASSERT_EQ(Change(1), "");
  EXPECT_EQ(faults::Trace(), (std::vector<std::string>{
                       "CFBundleGetMainBundle", "CFStringCreateWithCString", "CFBundleCopyResourceURL", "CFURLGetFSRef",
                       "FSGetCatalogInfo", "RegisterIconRefFromIconFile", "IconRefToIconFamily", "NewHandle",
                       "GetIconFamilyData", "NewHandle", "GetIconFamilyData", "NewGWorldFromPtr", "NewGWorldFromPtr",
                       "CreateCGImageFromPixMaps", "ReleaseIconRef", "SetApplicationDockTileImage"}));
}

// The number starts at -1, so a first request for -1 counts as a repeat and leaves the tile
// untouched. After another icon has been shown, -1 is a real change and draws tessaline.icns.
TEST_F(DockIcon, TheDefaultIconAtStartKeepsTheApplicationIcon) {
  EXPECT_EQ(Change(-1), "");
  EXPECT_EQ(CurrentIconNumber, -1);
  EXPECT_EQ(faults::Calls("CFBundleGetMainBundle"), 0);
  platform::dock::TileImage tile = platform::user::DockTileImage();
  EXPECT_EQ(tile.changes, 0u);
  EXPECT_TRUE(tile.rgba.empty());

  EXPECT_EQ(Change(1), "");
  EXPECT_EQ(Change(-1), "");
  EXPECT_EQ(CurrentIconNumber, -1);
  EXPECT_EQ(platform::user::DockTileImage().changes, 2u);
  ExpectDockTileShows("tessaline.icns");
}

// Numbers 4 and -1 lead to the same file but are compared as numbers, so going from one to the
// other rebuilds the picture and raises the change count to 2.
TEST_F(DockIcon, PortFourShowsTheDefaultIconAndIsRememberedAsFour) {
  EXPECT_EQ(Change(4), "");
  EXPECT_EQ(CurrentIconNumber, 4);
  ExpectDockTileShows("tessaline.icns");
  EXPECT_EQ(Change(-1), "") << "another number, so the default icon is built again";
  EXPECT_EQ(CurrentIconNumber, -1);
  EXPECT_EQ(platform::user::DockTileImage().changes, 2u);
}

// A platform call of one step fails: the call, after how many of its calls that succeed,
// with which status, and the message it gives.
struct StepFailure {
  const char* title;
  const char* call;
  // With 1 for NewHandle, the image's handle is still made and the mask's handle fails.
  int passing;
  // A status of 0 makes the call yield nothing without reporting an error, which tests the check
  // of the result apart from the check of the status. Messages print statuses as 32-bit hex: -43
  // appears as ffffffd5 and -108 as ffffff94.
  int32_t status;
  const char* message;
};

class DockIconStepFails : public DockIcon, public testing::WithParamInterface<StepFailure> {
 protected:
  // Shows port 1's icon, then asks for the number while the step fails: its message, and
  // the Dock keeps port 1's icon with nothing left over.
  void FailChangingTo(int iconNumber) {
    const StepFailure& failure = GetParam();
    ASSERT_EQ(Change(0), "");
    // Injected after the first icon is shown, so that the fault falls on the second request. It is
    // good for one failure, which lets a later request in the same test succeed without clearing
    // it.
    faults::Inject(failure.call, failure.status, 1, nullptr, failure.passing);
    EXPECT_EQ(Change(iconNumber), failure.message);
    EXPECT_EQ(platform::user::DockTileImage().changes, 1u);
    ExpectDockTileShows("pc1.icns");
    ExpectNothingLive();
  }
};

// A failure while the icon file is found and registered: the number stays, so the next
// request tries again.
class DockIconRegisterFails : public DockIconStepFails {};

// The retry succeeds only because the number stayed 0. Had the failed request stored 1, the second
// Change(1) would be taken for a repeat and pc1.icns would stay in the Dock.
TEST_P(DockIconRegisterFails, KeepsTheNumberAndTriesAgain) {
  FailChangingTo(1);
  EXPECT_EQ(CurrentIconNumber, 0);

  EXPECT_EQ(Change(1), "");
  EXPECT_EQ(CurrentIconNumber, 1);
  ExpectDockTileShows("pc2.icns");
}

// The steps stand in the order of the trace above, ending with registration. A refused
// registration gives no message, so there the unchanged number is the sign of failure.
INSTANTIATE_TEST_SUITE_P(
    EachStep, DockIconRegisterFails,
    testing::Values(
        StepFailure{"NoMainBundle", "CFBundleGetMainBundle", 0, 0, "RegisterIcon Error:  CFBundleGetMainBundle return null"},
        StepFailure{"NoName", "CFStringCreateWithCString", 0, 0, "RegisterIcon Error:  Invalid filename"},
        StepFailure{"NoURL", "CFBundleCopyResourceURL", 0, 0, "RegisterIcon Error:  Invalid iconFileURL"},
        StepFailure{"NoFileRef", "CFURLGetFSRef", 0, 0, "RegisterIcon Error:  Invalid fileRef"},
        StepFailure{"NoFSSpec", "FSGetCatalogInfo", 0, -43, "RegisterIcon Error:  FSGetCatalogInfo return error ffffffd5"},
        StepFailure{"NotRegistered", "RegisterIconRefFromIconFile", 0, -2582, ""}),
    [](const auto& info) { return std::string(info.param.title); });

TEST_F(DockIcon, WithoutAMainBundleEachRequestSaysSo) {
  platform::bundle::SetMainBundle(nullptr);
  // Both requests give the same text, so the order in which the two operands run does not matter.
  // The doubled message shows that the first failure did not take the number.
  EXPECT_EQ(Change(1) + Change(1), "RegisterIcon Error:  CFBundleGetMainBundle return null"
                                   "RegisterIcon Error:  CFBundleGetMainBundle return null");
  EXPECT_EQ(CurrentIconNumber, -1);
}

TEST_F(DockIcon, AMissingIconFileIsReportedAtEachRequest) {
  TestBundle bundle;
  fs::remove(bundle.Resource("pc2.icns"));
  EXPECT_EQ(Change(1) + Change(1), "RegisterIcon Error:  Invalid iconFileURL"
                                   "RegisterIcon Error:  Invalid iconFileURL");
  EXPECT_EQ(CurrentIconNumber, -1);
  EXPECT_EQ(platform::user::DockTileImage().changes, 0u);
  EXPECT_EQ(Change(0), "") << "the other icons still show";
}

TEST_F(DockIcon, AFileThatIsNoIconFamilyIsNotRegistered) {
  TestBundle bundle;
  std::ofstream(bundle.Resource("pc2.icns")) << "not an icon family";
  EXPECT_EQ(Change(1) + Change(1), "");
  // No message is written for this failure, so the call count is what shows that both requests got
  // as far as registration and that the second was not skipped.
  EXPECT_EQ(faults::Calls("RegisterIconRefFromIconFile"), 2);
  EXPECT_EQ(CurrentIconNumber, -1);
  EXPECT_EQ(platform::user::DockTileImage().changes, 0u);
}

// A failure once the icon is registered: the number is taken, the Dock keeps its image.
class DockIconImageFails : public DockIconStepFails {};

// Number and picture now disagree: 3 is current while the Dock still shows pc1.icns. Repeating 3
// does not repair this; a request for a different number, here -1, does.
TEST_P(DockIconImageFails, TakesTheNumberAndKeepsTheImage) {
  FailChangingTo(3);
  EXPECT_EQ(CurrentIconNumber, 3);

  // Earlier requests in this test have already registered icons, so the repeat is checked against
  // the count at this point and not against a fixed number.
  const int registrations = faults::Calls("RegisterIconRefFromIconFile");
  EXPECT_EQ(Change(3), "") << "the number is taken";
  EXPECT_EQ(faults::Calls("RegisterIconRefFromIconFile"), registrations);
  EXPECT_EQ(platform::user::DockTileImage().changes, 1u);

  EXPECT_EQ(Change(-1), "");
  ExpectDockTileShows("tessaline.icns");
}

// A failed NewHandle shows up as an error of GetIconFamilyData, with ffffffce (-50) in place of
// the injected -108. A null result with status 0 is still an error and prints 0. A refused tile is
// silent.
INSTANTIATE_TEST_SUITE_P(
    EachStep, DockIconImageFails,
    testing::Values(
        StepFailure{"NoFamily", "IconRefToIconFamily", 0, 0, "ChangeDocIcon Error:  no iconFamily\n"},
        StepFailure{"FamilyFails", "IconRefToIconFamily", 0, -108, "ChangeDocIcon Error:  no iconFamily\n"},
        StepFailure{"NoHandle", "NewHandle", 0, -108,
                     "ChangeDocIcon Error:  GetIconFamilyData for data return error ffffffce\n"},
        StepFailure{"NoMaskHandle", "NewHandle", 1, -108,
                    "ChangeDocIcon Error:  GetIconFamilyData for mask  return error ffffffce\n"},
        StepFailure{"NoImageData", "GetIconFamilyData", 0, -108,
                     "ChangeDocIcon Error:  GetIconFamilyData for data return error ffffff94\n"},
        StepFailure{"NoMaskData", "GetIconFamilyData", 1, -108,
                     "ChangeDocIcon Error:  GetIconFamilyData for mask  return error ffffff94\n"},
        StepFailure{"NoImageWorld", "NewGWorldFromPtr", 0, -108,
                     "ChangeDocIcon Error:  NewGWorldFromPtr for data return error ffffff94\n"},
        StepFailure{"ImageWorldNull", "NewGWorldFromPtr", 0, 0,
                     "ChangeDocIcon Error:  NewGWorldFromPtr for data return error 0\n"},
        StepFailure{"NoMaskWorld", "NewGWorldFromPtr", 1, -108,
                     "ChangeDocIcon Error:  NewGWorldFromPtr for mask return error ffffff94\n"},
        StepFailure{"NoImage", "CreateCGImageFromPixMaps", 0, -50,
                     "ChangeDocIcon : Error in CreateCGImageFromPixMaps. Error: ffffffce. ImageRef : 0\n"},
        StepFailure{"ImageNull", "CreateCGImageFromPixMaps", 0, 0,
                     "ChangeDocIcon : Error in CreateCGImageFromPixMaps. Error: 0. ImageRef : 0\n"},
        StepFailure{"TileRefused", "SetApplicationDockTileImage", 0, -50, ""}),
    [](const auto& info) { return std::string(info.param.title); });

// An element the family lacks, or holds less of than its frame needs: the same message.
struct MissingElement {
  const char* title;
  // The four-character type code of an icon family element: 'it32' holds the 128 by 128 colours
  // and 't8mk' the 8-bit mask of the same size.
  uint32_t element;
  long keptBytes;  // of the element's data; -1 for none at all, the element removed
  const char* message;
};

class DockIconFileLacks : public DockIcon, public testing::WithParamInterface<MissingElement> {};

TEST_P(DockIconFileLacks, OneMessageThenTheNumberIsTaken) {
  TestBundle bundle;
  // The sign is tested before the cast, since -1 turned into a size_t would be a huge length and
  // not a removal.
  if (GetParam().keptBytes < 0) bundle.RemoveElement("pc3.icns", GetParam().element);
  else bundle.CutElement("pc3.icns", GetParam().element, static_cast<size_t>(GetParam().keptBytes));
  EXPECT_EQ(Change(2), GetParam().message);
  EXPECT_EQ(CurrentIconNumber, 2);
  EXPECT_EQ(Change(2), "");
  // No icon was shown before in this test, so the count stays 0 until the request for icon 0
  // succeeds.
  EXPECT_EQ(platform::user::DockTileImage().changes, 0u) << "the tile keeps its picture";
  EXPECT_EQ(Change(0), "");
  EXPECT_EQ(platform::user::DockTileImage().changes, 1u);
}

// ffffff40 is -192 as 32-bit hex. An element that is absent and one that is too short give this
// same status.
constexpr const char* kMaskMessage = "ChangeDocIcon Error:  GetIconFamilyData for mask  return error ffffff40\n";
constexpr const char* kImageMessage = "ChangeDocIcon Error:  GetIconFamilyData for data return error ffffff40\n";

// The mask takes one byte per pixel, 128 * 128 = 16384, so 16383 is the longest length that must
// still be refused.
INSTANTIATE_TEST_SUITE_P(EachElement, DockIconFileLacks,
                         testing::Values(MissingElement{"Mask", 't8mk', -1, kMaskMessage},
                                         MissingElement{"Image", 'it32', -1, kImageMessage},
                                         MissingElement{"MaskOneByteShort", 't8mk', 16383, kMaskMessage},
                                         MissingElement{"MaskOfAFewBytes", 't8mk', 100, kMaskMessage},
                                         MissingElement{"ImageCutInHalf", 'it32', 2000, kImageMessage}),
                         [](const auto& info) { return std::string(info.param.title); });

}  // namespace
