#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/keysym.h>

#include <optional>
#include <string>

#include "RegistrableKeys.h"
#include "XvfbServer.h"
#include "carbon/Events.h"
#include "frontends/gtk/KeyCapture.h"
#include "frontends/gtk/X11Keyboard.h"

namespace {

using platform::gtk::CaptureKey;
using platform::gtk::CapturedKey;

// A key press as GDK reports it on either backend.
GdkEventKey KeyEvent(guint hardwareKeycode, guint keyval, guint state) {
  GdkEventKey event{};
  event.type = GDK_KEY_PRESS;
  event.hardware_keycode = static_cast<guint16>(hardwareKeycode);
  event.keyval = keyval;
  event.state = state;
  return event;
}

// The X server's keyboard (evdev's keycodes, as Xorg and XWayland have them) finds each key
// independently of the capture's table: each registrable code's key, pressed with Control and
// Alt, is captured as that code.
TEST(KeyCapture, EveryCodeTheProgramCanRegisterComesBackFromItsKey) {
  START_XVFB(server);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  platform::x11::Keyboard keyboard(display);
  for (UInt32 code : RegistrableCodes()) {
    SCOPED_TRACE("key code " + std::to_string(code));
    // The keypad's point types KP_Delete without Num Lock; X finds KP_Decimal first on a key
    // that PC keyboards lack.
    const KeyCode keycode = code == 65 ? XKeysymToKeycode(display, XK_KP_Delete) : keyboard.XKeycodeOf(code);
    ASSERT_NE(keycode, 0);
    const std::optional<CapturedKey> key = CaptureKey(KeyEvent(keycode, GDK_KEY_F35, GDK_CONTROL_MASK | GDK_MOD1_MASK));
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->keyCode, code);
    EXPECT_EQ(key->modifiers, UInt32{controlKey | optionKey});
  }
}

struct Capture {
  const char* name;
  guint hardwareKeycode;  // the kernel's code + 8
  guint keyval;
  guint state;
  std::optional<CapturedKey> expected;
};

class KeyCaptures : public testing::TestWithParam<Capture> {};

TEST_P(KeyCaptures, GiveTheCodeTheModifiersAndTheLayoutsCharacter) {
  const Capture& capture = GetParam();
  const std::optional<CapturedKey> key = CaptureKey(KeyEvent(capture.hardwareKeycode, capture.keyval, capture.state));
  ASSERT_EQ(key.has_value(), capture.expected.has_value());
  if (!key) return;
  EXPECT_EQ(key->keyCode, capture.expected->keyCode);
  EXPECT_EQ(key->modifiers, capture.expected->modifiers);
  EXPECT_EQ(key->character, capture.expected->character);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyCaptures,
    testing::Values(
        Capture{"Two", 11, GDK_KEY_2, 0, CapturedKey{19, 0, '2'}},
        Capture{"ShiftedA", 38, GDK_KEY_A, GDK_SHIFT_MASK, CapturedKey{0, shiftKey, 'A'}},
        // An AZERTY keyboard's A sits where the US Q is: the place's code, the layout's character.
        Capture{"AzertyA", 24, GDK_KEY_a, 0, CapturedKey{12, 0, 'a'}},
        Capture{"SuperOnWayland", 13, GDK_KEY_4, GDK_SUPER_MASK, CapturedKey{21, cmdKey, '4'}},
        Capture{"SuperOnX11", 13, GDK_KEY_4, GDK_MOD4_MASK, CapturedKey{21, cmdKey, '4'}},
        Capture{"CapsLock", 39, GDK_KEY_S, GDK_LOCK_MASK, CapturedKey{1, alphaLock, 'S'}},
        Capture{"F5", 71, GDK_KEY_F5, GDK_CONTROL_MASK, CapturedKey{96, controlKey, std::nullopt}},
        Capture{"KeypadEnter", 104, GDK_KEY_KP_Enter, 0, CapturedKey{76, 0, std::nullopt}},
        Capture{"ShiftAlone", 50, GDK_KEY_Shift_L, GDK_SHIFT_MASK, std::nullopt},
        Capture{"MediaKey", 171, GDK_KEY_AudioNext, 0, std::nullopt},
        Capture{"NotAKernelCode", 3, GDK_KEY_VoidSymbol, 0, std::nullopt}),
    [](const testing::TestParamInfo<Capture>& info) { return std::string(info.param.name); });

}  // namespace
