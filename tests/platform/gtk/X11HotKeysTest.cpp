/*
 * Runs the X11 keyboard table and the hot-key grabs against an Xvfb server. The keyboard tests
 * translate each registrable key code to an X keycode and back. The hot-key tests use three
 * connections: one holds the grabs, one plays the person typing through XTest, and one plays
 * another program. A press travels from the typing connection through the server to the grabbing
 * connection, where Deliver() hands it to the grabs, and the installed handler then records the
 * hot key's number. The server must be running before a connection is opened.
 */
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RegistrableKeys.h"
#include "ServerAction.h"
#include "XvfbServer.h"
#include "carbon/HotKeys.h"
#include "carbon/UserSide.h"
#include "frontends/gtk/X11HotKeys.h"
#include "frontends/gtk/X11Keyboard.h"
#include "frontends/keyboard/KeyTable.h"

namespace x11 = platform::x11;

namespace {

// The modifiers of every hot key that Register() makes. On the X side they are ControlMask |
// Mod1Mask, the mask the tests pass when they probe or fake the same combination.
constexpr UInt32 kControlOption = controlKey | optionKey;

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

// Connects to the display named in the environment, so the server has to be started first. On
// failure the pointer is null and the deleter is not run.
DisplayPtr Open() { return DisplayPtr(XOpenDisplay(nullptr), XCloseDisplay); }

// Whether the X key types the keysym at one of its levels.
bool Types(Display* display, KeyCode keycode, KeySym keysym) {
  // Looks at the first four shift levels of group 0, so a character counts wherever the layout
  // puts it among those, not just on the unshifted level.
  for (int level = 0; level < 4; ++level)
    if (XkbKeycodeToKeysym(display, keycode, 0, level) == keysym) return true;
  return false;
}

// The XKB name of the key, without the angle brackets that kNamedKeys puts round such names.
std::string KeyName(Display* display, KeyCode keycode) {
  // Asking for no map components still gives a keyboard description, which XkbGetNames then fills
  // with the key names. The deleter's True frees the whole description with its names.
  std::unique_ptr<XkbDescRec, void (*)(XkbDescPtr)> keyboard(
      XkbGetMap(display, 0, XkbUseCoreKbd), [](XkbDescPtr described) { XkbFreeKeyboard(described, 0, True); });
  XkbGetNames(display, XkbKeyNamesMask, keyboard.get());
  // A key name fills up to XkbKeyNameLength bytes and has no terminating zero when it uses them
  // all, so the length must be bounded.
  return std::string(keyboard->names->keys[keycode].name, strnlen(keyboard->names->keys[keycode].name, XkbKeyNameLength));
}

TEST(X11Keyboard, KnowsEveryCodeTheProgramCanRegister) {
  EXPECT_EQ(platform::keyboard::KnownKeyCodes(), RegistrableCodes());
}

TEST(X11Keyboard, EveryCodeIsItsUSKeyOnTheXKeyboard) {
  START_XVFB(server);
  DisplayPtr display = Open();
  ASSERT_TRUE(display);
  x11::Keyboard keyboard(display.get());
  // The expected key is stated in one of three ways: a code absent from kNamedKeys is checked by
  // its character, a name starting with '<' by its XKB key name, and any other name by its keysym.
  for (UInt32 code : RegistrableCodes()) {
    SCOPED_TRACE("key code " + std::to_string(code));
    const KeyCode keycode = keyboard.XKeycodeOf(code);
    ASSERT_NE(keycode, 0);
    EXPECT_EQ(keyboard.KeyCodeOf(keycode), code) << "and back";
    const char character = platform::user::CharacterOfKey(code, 0);
    auto named = std::find_if(kNamedKeys.begin(), kNamedKeys.end(), [&](const auto& key) { return key.first == code; });
    if (named == kNamedKeys.end()) {
      // Latin-1 keysyms equal their character codes; the cast keeps a char above 127 from turning
      // negative before it is widened to a KeySym.
      EXPECT_TRUE(Types(display.get(), keycode, static_cast<unsigned char>(character))) << character;
    } else if (named->second.front() == '<') {
      EXPECT_EQ("<" + KeyName(display.get(), keycode) + ">", named->second);
    } else {
      EXPECT_TRUE(Types(display.get(), keycode, XStringToKeysym(named->second.c_str()))) << named->second;
    }
  }
  EXPECT_EQ(keyboard.XKeycodeOf(18), XKeysymToKeycode(display.get(), XK_1)) << "the main keyboard's 1, not the keypad's";
  EXPECT_EQ(keyboard.KeyCodeOf(XKeysymToKeycode(display.get(), XK_Shift_L)), std::nullopt);
  // Neither code has a key here, and 0 can stand for "none" because X keycodes start at 8.
  EXPECT_EQ(keyboard.XKeycodeOf(52), 0);
  EXPECT_EQ(keyboard.XKeycodeOf(500), 0);
}

TEST(X11Keyboard, ModifierMasks) {
  START_XVFB(server);
  DisplayPtr display = Open();
  x11::Keyboard keyboard(display.get());
  EXPECT_EQ(keyboard.MaskOf(kControlOption), unsigned{ControlMask | Mod1Mask});
  EXPECT_EQ(keyboard.MaskOf(shiftKey | cmdKey | alphaLock), unsigned{ShiftMask | Mod4Mask | LockMask});
  EXPECT_EQ(keyboard.NumLockMask(), unsigned{Mod2Mask});
  EXPECT_EQ(keyboard.ModifiersOf(ControlMask | Mod1Mask | Mod2Mask), kControlOption) << "Num Lock is no modifier";
}

// The process's own hot keys grabbed on one connection; the person's keyboard (XTest) and
// other programs on others.
class X11HotKeys : public testing::Test {
 protected:
  // The order matters: the connections need the server, the grabs need their connection, and the
  // model must have the grabs before a test registers a key. The handler gets the address of
  // received as its user data.
  void SetUp() override {
    START_XVFB_IN_FIXTURE(server);
    ours = Open();
    person = Open();
    other = Open();
    ASSERT_TRUE(ours && person && other);
    grabs = std::make_unique<x11::HotKeyGrabs>(ours.get());
    platform::carbon::UseHotKeyGrabs(grabs.get());
    const EventTypeSpec pressed[] = {{kEventClassKeyboard, kEventHotKeyPressed}};
    InstallEventHandler(GetApplicationEventTarget(), Record, 1, pressed, &received, nullptr);
  }

  // Detaches the grabs from the model while they still exist; the fixture's members are destroyed
  // after this.
  void TearDown() override { platform::carbon::UseHotKeyGrabs(nullptr); }

  static OSStatus Record(EventHandlerCallRef, EventRef event, void* data) {
    EventHotKeyID id{};
    GetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, nullptr, sizeof id, nullptr, &id);
    static_cast<std::vector<UInt32>*>(data)->push_back(id.id);
    return noErr;
  }

  // Registers Control+Option with the key. The number is the hot key's ID, the value Record()
  // stores. With ref given, made is copied out even on failure, and it starts null so that a
  // refusal can be told from a registration.
  OSStatus Register(UInt32 keyCode, UInt32 number, EventHotKeyRef* ref = nullptr) {
    EventHotKeyRef made = nullptr;
    const OSStatus status = RegisterEventHotKey(keyCode, kControlOption, EventHotKeyID{'PCH0' + number, number},
                                                GetApplicationEventTarget(), 0, &made);
    if (ref) *ref = made;
    return status;
  }

  void Key(KeySym keysym, bool press) {
    // The last argument is a delay in milliseconds; CurrentTime is 0, so the event is not held
    // back.
    XTestFakeKeyEvent(person.get(), XKeysymToKeycode(person.get(), keysym), press, CurrentTime);
  }
  void Tap(KeySym keysym) {
    Key(keysym, true);
    Key(keysym, false);
  }
  // Control+Alt+key, the key held for `presses` presses (repeats after the first).
  void Press(KeySym keysym, int presses = 1) {
    Key(XK_Control_L, true);
    Key(XK_Alt_L, true);
    for (int i = 0; i < presses; ++i) Key(keysym, true);
    Key(keysym, false);
    Key(XK_Alt_L, false);
    Key(XK_Control_L, false);
    Deliver();
  }

  // Whatever the server has sent our connection by now reaches the grabs.
  void Deliver() {
    // The typing connection is synchronised first, so that the server has processed the faked
    // keys; synchronising ours then brings in the events they caused. In the other order a press
    // could still be on its way when the queue is read.
    XSync(person.get(), False);
    XSync(ours.get(), False);
    while (XPending(ours.get())) {
      XEvent event;
      XNextEvent(ours.get(), &event);
      grabs->HandleEvent(event);
    }
  }

  // Whether another program could grab Control+Alt+key with every lock variant now.
  bool OthersCanGrab(KeySym keysym) {
    const KeyCode keycode = XKeysymToKeycode(other.get(), keysym);
    bool free = true;
    for (unsigned int locks : {0u, unsigned{LockMask}, unsigned{Mod2Mask}, unsigned{LockMask | Mod2Mask}}) {
      // The grab is tried before free is looked at, so all four variants are tried and released
      // even after one fails. The release also drops a grab that the other connection already held
      // on the combination.
      free = GrabByOther(keycode, ControlMask | Mod1Mask | locks) && free;
      XUngrabKey(other.get(), keycode, ControlMask | Mod1Mask | locks, DefaultRootWindow(other.get()));
    }
    XSync(other.get(), False);
    return free;
  }

  // Grabs on the other program's connection and tells whether the server allowed it. A successful
  // grab stays until XUngrabKey.
  bool GrabByOther(KeyCode keycode, unsigned int mask) {
    static int error;
    error = Success;
    // XGrabKey reports failure later, through the process-wide error handler. This sync lets
    // earlier errors go to the previous handler; the one after the grab collects its own error
    // before that handler is put back.
    XSync(other.get(), False);
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent* event) {
      error = event->error_code;
      return 0;
    });
    XGrabKey(other.get(), keycode, mask, DefaultRootWindow(other.get()), False, GrabModeAsync, GrabModeAsync);
    XSync(other.get(), False);
    XSetErrorHandler(previous);
    return error == Success;
  }

  // Members are destroyed in reverse order, so the grabs go before their connection and the
  // connections before the server.
  std::unique_ptr<XvfbServer> server;
  DisplayPtr ours{nullptr, XCloseDisplay}, person{nullptr, XCloseDisplay}, other{nullptr, XCloseDisplay};
  std::unique_ptr<x11::HotKeyGrabs> grabs;
  std::vector<UInt32> received;
};

TEST_F(X11HotKeys, APressAnywhereSendsTheHotKey) {
  ASSERT_EQ(Register(19, 2), noErr);
  ASSERT_EQ(Register(96, 3), noErr);  // F5, which the server would take for a terminal switch

  // The unregistered 3 and the 2 without modifiers must add nothing, which leaves just IDs 2 and
  // 3.
  Press(XK_2);
  Press(XK_F5);
  Press(XK_3);
  Tap(XK_2);
  Deliver();
  EXPECT_EQ(received, (std::vector<UInt32>{2, 3}));
}

TEST_F(X11HotKeys, AHeldKeyDoesNotRepeatTheHotKey) {
  ASSERT_EQ(Register(19, 2), noErr);
  XEvent event{};
  event.xkey.type = KeyPress;
  event.xkey.display = ours.get();
  event.xkey.window = event.xkey.root = DefaultRootWindow(ours.get());
  event.xkey.keycode = XKeysymToKeycode(ours.get(), XK_2);
  event.xkey.state = ControlMask | Mod1Mask;
  // Of the five events the first press and the one after the release count, so ID 2 arrives twice.
  // Repeats and the release are still reported as handled.
  for (int type : {KeyPress, KeyPress, KeyPress, KeyRelease, KeyPress}) {
    event.type = type;
    EXPECT_TRUE(grabs->HandleEvent(event));
  }
  EXPECT_EQ(received, (std::vector<UInt32>{2, 2}));
  event.xkey.window = DefaultRootWindow(ours.get()) + 1;
  EXPECT_FALSE(grabs->HandleEvent(event)) << "a key for one of our windows";
}

TEST_F(X11HotKeys, NumLockAndCapsLockDoNotGetInTheWay) {
  ASSERT_EQ(Register(19, 2), noErr);
  // The three presses come with Num Lock on, then both locks on, then Caps Lock alone.
  Tap(XK_Num_Lock);
  Press(XK_2);
  Tap(XK_Caps_Lock);
  Press(XK_2);
  Tap(XK_Num_Lock);
  Press(XK_2);
  EXPECT_EQ(received, (std::vector<UInt32>{2, 2, 2}));
}

TEST_F(X11HotKeys, ACombinationAnotherProgramHoldsIsRefused) {
  const KeyCode two = XKeysymToKeycode(other.get(), XK_2);
  // The other program holds a single lock variant, first the plain one and then the one with both
  // locks. Either must refuse the whole registration, and grabs made on the remaining variants
  // must be given back.
  for (unsigned int locks : {0u, unsigned{Mod2Mask | LockMask}}) {
    SCOPED_TRACE("the other program holds lock mask " + std::to_string(locks));
    ASSERT_TRUE(GrabByOther(two, ControlMask | Mod1Mask | locks));
    EventHotKeyRef ref = nullptr;
    EXPECT_EQ(Register(19, 2, &ref), eventHotKeyExistsErr);
    EXPECT_EQ(ref, nullptr);
    EXPECT_TRUE(platform::carbon::RegisteredHotKeys().empty());
    XUngrabKey(other.get(), two, ControlMask | Mod1Mask | locks, DefaultRootWindow(other.get()));
    XSync(other.get(), False);
    EXPECT_TRUE(OthersCanGrab(XK_2)) << "nothing of ours is left grabbed";
  }
  EXPECT_EQ(Register(19, 2), noErr) << "free again";
}

TEST_F(X11HotKeys, UnregisteringReleasesTheGrabAndGivesTheServerItsAction) {
  ASSERT_EQ(ServerActionOfControlAlt(other.get(), XK_F5), XkbSA_SwitchScreen);
  EventHotKeyRef two = nullptr, f5 = nullptr;
  ASSERT_EQ(Register(19, 2, &two), noErr);
  ASSERT_EQ(Register(96, 3, &f5), noErr);
  EXPECT_FALSE(OthersCanGrab(XK_2));
  EXPECT_TRUE(OthersCanGrab(XK_3));
  // Registering F5 takes the server's screen switch away from that key alone; F6 keeps it, and
  // unregistering F5 brings it back.
  EXPECT_EQ(ServerActionOfControlAlt(other.get(), XK_F5), XkbSA_NoAction);
  EXPECT_EQ(ServerActionOfControlAlt(other.get(), XK_F6), XkbSA_SwitchScreen);

  ASSERT_EQ(UnregisterEventHotKey(two), noErr);
  ASSERT_EQ(UnregisterEventHotKey(f5), noErr);
  EXPECT_TRUE(OthersCanGrab(XK_2));
  EXPECT_EQ(ServerActionOfControlAlt(other.get(), XK_F5), XkbSA_SwitchScreen);
  Press(XK_2);
  EXPECT_TRUE(received.empty());
}

TEST_F(X11HotKeys, RegisteredKeysMoveWithTheGrabs) {
  platform::carbon::UseHotKeyGrabs(nullptr);
  ASSERT_EQ(Register(19, 2), noErr);
  EXPECT_TRUE(OthersCanGrab(XK_2)) << "the model alone grabs nothing";
  platform::carbon::UseHotKeyGrabs(grabs.get());
  EXPECT_FALSE(OthersCanGrab(XK_2));
  Press(XK_2);
  platform::carbon::UseHotKeyGrabs(nullptr);
  EXPECT_TRUE(OthersCanGrab(XK_2));
  EXPECT_EQ(received, std::vector<UInt32>{2});
}

TEST_F(X11HotKeys, AKeyTheKeyboardLacksIsInvalid) {
  // Key code 52 has no X keycode, so there is nothing to grab and no registration is kept.
  EXPECT_EQ(Register(52, 1), eventHotKeyInvalidErr);
  EXPECT_TRUE(platform::carbon::RegisteredHotKeys().empty());
}

}  // namespace

namespace {

// What became of a hot key, in order of the IDs asked for.
std::vector<platform::carbon::HotKeyState> States() {
  // Refused hot keys appear here too, unlike in RegisteredHotKeys().
  std::vector<platform::carbon::HotKeyState> states;
  for (const platform::carbon::HotKeyOutcome& outcome : platform::carbon::HotKeyOutcomes())
    states.push_back(outcome.state);
  return states;
}

}  // namespace

// Refused at registration or when the hot keys move to the grabs, a key another client holds
// is shown as held elsewhere; one grabbed, as grabbed.
TEST_F(X11HotKeys, AKeyAnotherProgramHoldsIsShownAsHeldElsewhere) {
  using platform::carbon::HotKeyState;
  const KeyCode two = XKeysymToKeycode(other.get(), XK_2);
  ASSERT_TRUE(GrabByOther(two, ControlMask | Mod1Mask));
  ASSERT_EQ(Register(18, 1), noErr);
  EXPECT_EQ(Register(19, 2), eventHotKeyExistsErr);
  EXPECT_EQ(States(), (std::vector<HotKeyState>{HotKeyState::kGrabbed, HotKeyState::kHeldElsewhere}));

  platform::carbon::UseHotKeyGrabs(nullptr);
  // Without grabs there is nobody to refuse the key. Registering ID 2 again replaces its refused
  // outcome, so there are still two states.
  ASSERT_EQ(Register(19, 2), noErr);
  EXPECT_EQ(States(), (std::vector<HotKeyState>{HotKeyState::kRegistered, HotKeyState::kRegistered}));
  platform::carbon::UseHotKeyGrabs(grabs.get());
  EXPECT_EQ(States(), (std::vector<HotKeyState>{HotKeyState::kGrabbed, HotKeyState::kHeldElsewhere}))
      << "in force but not grabbed";
  XUngrabKey(other.get(), two, ControlMask | Mod1Mask, DefaultRootWindow(other.get()));
  XSync(other.get(), False);
}
