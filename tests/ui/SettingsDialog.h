// What the settings dialog's tests share: the running application holding a simulated switch,
// the dialog opened and used through the user side, and what the person sees of its controls.
#pragma once

#include <gtest/gtest.h>

#include <functional>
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

// What the person does in the dialog, one step.
using Act = std::function<void(WindowRef)>;
inline Act Click(ControlID id) {
  return [id](WindowRef window) { EXPECT_EQ(user::ClickControl(window, id), noErr); };
}
inline Act Choose(ControlID id, MenuItemIndex item) {
  return [id, item](WindowRef window) { EXPECT_EQ(user::ChoosePopupItem(window, id, item), noErr); };
}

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
  // The person presses OK: the commands that reached this switch meanwhile.
  Wire PressOKFor(const platform::devices::SimulatedSwitch& simulated) {
    const size_t since = simulated.Received().size();
    EXPECT_EQ(user::ClickButtonTitled(Window(), "OK"), noErr);
    Wire wire;
    for (size_t i = since; i < simulated.Received().size(); ++i) wire.push_back(simulated.Received()[i].bytes);
    return wire;
  }
  // Delivers what discovery's notification port holds, as the event loop does.
  static void DeliverDeviceEvents() {
    while (platform::runloop::PerformSignalledSources()) {
    }
  }
  // The hot key of the port (0 to 3) as the hot key file holds it.
  static _HOT_KEY SavedHotKey(int port) {
    _HOT_KEY saved[4];
    EXPECT_TRUE(GetHotKeyConfiguration(saved));
    return saved[port];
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
