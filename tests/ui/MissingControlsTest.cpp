/*
 * Runs the settings dialog from a bundle copy whose nib has had three controls cut out by regular
 * expressions. The fixture passes that copy to SettingsDialog and deletes it at the end; the test
 * then checks that the gaps are skipped and the remaining controls still work.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "SettingsDialog.h"

using namespace dialog_testing;
namespace fs = std::filesystem;

namespace {

// A copy of the bundle whose window "Preferences" lacks the buzzer, the audio port popup
// and the hot key field of port 3.
std::string BundleWithoutSomeControls() {
  // A writable array, because mkdtemp puts the real name in place of the X's.
  char pattern[] = "/tmp/orrendel-bundle-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return ORRENDEL_BUNDLE_DIR;
  const fs::path bundle = fs::path(pattern) / "Orrendel.app";
  fs::copy(ORRENDEL_BUNDLE_DIR, bundle, fs::copy_options::recursive);
  const fs::path nib = bundle / "Contents/Resources/main.nib";
  std::ifstream in(nib);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // Closed before the same file is truncated and rewritten below.
  in.close();
  text = std::regex_replace(text, std::regex(R"(<control kind="checkBox" signature="OPTG" id="11"[^>]*/>)"), "");
  // [^] also matches newlines, so the element may span lines; the lazy *? stops at the first
  // closing tag.
  text = std::regex_replace(text, std::regex(R"(<control kind="popupButton" signature="OPTG" id="13"[^>]*>[^]*?</control>)"), "");
  text = std::regex_replace(text, std::regex(R"(<control kind="editText" signature="HOTG" id="4"[^>]*/>)"), "");
  std::ofstream(nib, std::ios::trunc) << text;
  return bundle.string();
}

class MissingControls : public SettingsDialog {
 protected:
  MissingControls() : SettingsDialog(Bundle().c_str()) {}
  ~MissingControls() override { fs::remove_all(fs::path(Bundle()).parent_path()); }

  static const std::string& Bundle() {
    // Static, so the pointer given to the base class stays valid.
    static const std::string bundle = BundleWithoutSomeControls();
    return bundle;
  }
};

}  // namespace

TEST_F(MissingControls, AreLeftAloneWhileTheOthersWork) {
  // Proves that the expressions matched; otherwise the test would run on a complete window.
  ASSERT_FALSE(user::Control(Window(), kAudioPortNumberID).has_value());
  ASSERT_FALSE(user::Control(Window(), kHotKeyIDs[2]).has_value());
  ASSERT_FALSE(user::Control(Window(), kBuzzerID).has_value());
  Hold(HeldSwitch::HIDOptions{});
  Open();
  EXPECT_TRUE(IsOpen());
  EXPECT_EQ(HotConfig[2].control, nullptr);
  EXPECT_EQ(HotConfig[2].keyHandler, nullptr);
  EXPECT_NE(HotConfig[3].keyHandler, nullptr) << "the fields after it still capture";
  EXPECT_EQ(View(kHUBPortNumberIDs[0]).items.size(), 4u) << "the options after it are filled";
  user::ClickControl(Window(), kFixAudioPortID);
  Capture(3, 96);
  user::ChoosePopupItem(Window(), kAutoScanPeriodID, 1);
  // Item 1 of the period popup is 5 seconds.
  EXPECT_EQ(PressOK(), Wire{Command8({4, 0x87, 5})}) << "no buzzer, and the audio row lacks its popup";
  EXPECT_EQ(KVMSwitch.hotKeys[2].keyCode, 20) << "port 3 keeps its key";
  EXPECT_EQ(KVMSwitch.hotKeys[3].keyCode, 96);
}
