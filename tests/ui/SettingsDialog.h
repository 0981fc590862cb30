// What the settings dialog's tests share: the running application holding a simulated switch,
// the dialog opened and used through the user side, and what the person sees of its controls.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RunningApplication.h"
#include "StderrCapture.h"
#include "ui/MainWindow.h"

namespace dialog_testing {

namespace user = platform::user;
using Wire = std::vector<std::vector<UInt8>>;

constexpr UInt32 kControlOption = controlKey | optionKey;

class SettingsDialog : public testing::Test {
 public:
  explicit SettingsDialog(const char* bundle = ORRENDEL_BUNDLE_DIR) : running(bundle) {}

  // Holds a switch of these options, read as discovery reads it; its reads say nothing.
  template <class Options>
  HeldSwitch& Hold(Options options) {
    StderrCapture quiet;
    held = std::make_unique<HeldSwitch>(options);
    held->TakeWire();
    return *held;
  }

  // The person clicks the application's Dock icon: the dialog opens, read from the switch.
  void Open() {
    StderrCapture quiet;
    ASSERT_EQ(user::ShowApplication(), noErr);
  }

  static WindowRef Window() { return user::WindowTitled("Orrendel Preferences")->window; }
  static user::ControlView View(const ControlID& id) {
    std::optional<user::ControlView> view = user::Control(Window(), id);
    EXPECT_TRUE(view.has_value()) << "no control " << id.id;
    return view.value_or(user::ControlView{});
  }
  static bool IsOpen() { return user::WindowTitled("Orrendel Preferences")->visible; }

  // The person presses OK: what reached the switch.
  Wire PressOK() {
    EXPECT_EQ(user::ClickButtonTitled(Window(), "OK"), noErr);
    return held ? held->TakeWire() : Wire{};
  }
  // The person types the key into the hot key field of the port (0 to 3): what was written.
  static std::string Capture(int port, UInt32 keyCode, UInt32 modifiers = 0) {
    EXPECT_EQ(user::ClickControl(Window(), kHotKeyIDs[port]), noErr);
    StderrCapture capture;
    user::PressKey(keyCode, modifiers);
    return capture.Stop();
  }

  RunningApplication running;
  std::unique_ptr<HeldSwitch> held;
};

}  // namespace dialog_testing
