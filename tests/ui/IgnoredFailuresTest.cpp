// Platform calls of the settings dialog whose failure it does not look at: centring the window
// when it is made, filling a hot key field, removing a field's key handler on closing, moving
// the keyboard focus when it is shown, reading and giving the focus at an opening and when it is
// brought forward. Each failing, the dialog still opens and closes, and OK still writes the hot keys.
#include <gtest/gtest.h>

#include <string>

#include "SettingsDialog.h"
#include "system/Faults.h"

namespace faults = platform::faults;
using namespace dialog_testing;

namespace {

// The call fails from before the application object is made, which centres the window.
struct FailingFromTheStart {
  FailingFromTheStart() {
    faults::Inject(testing::WithParamInterface<const char*>::GetParam(), paramErr, faults::kEveryCall);
  }
  ~FailingFromTheStart() { faults::Clear(); }
};

class IgnoredDialogFailure : public testing::WithParamInterface<const char*>,
                             private FailingFromTheStart,
                             public SettingsDialog {};

}  // namespace

TEST_P(IgnoredDialogFailure, LeavesTheDialogOpeningAndClosing) {
  Open();
  ASSERT_TRUE(IsOpen());
  Open();  // brought forward
  ASSERT_TRUE(IsOpen());
  EXPECT_EQ(user::ClickButtonTitled(Window(), "OK"), noErr);
  EXPECT_FALSE(IsOpen());
  EXPECT_GT(faults::Calls(GetParam()), 0) << "the call was made";
  _HOT_KEY saved[4];
  EXPECT_TRUE(GetHotKeyConfiguration(saved)) << "OK wrote the hot key file";
  Open();
  EXPECT_TRUE(IsOpen()) << "and it opens again";
}

INSTANTIATE_TEST_SUITE_P(Calls, IgnoredDialogFailure,
                         testing::Values("RepositionWindow", "SetControlData", "RemoveEventHandler",
                                         "AdvanceKeyboardFocus", "GetKeyboardFocus", "SetKeyboardFocus"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
