/*
 * Exercises the Carbon control calls on real control objects: finding them, their values and data,
 * nesting, event routing and simulated clicks. The fixture opens a window for each test, and Make
 * and the creation calls put controls into it. When the test ends, the fixture disposes the window
 * and then checks that no control or menu is left and that the number of calls on dead objects is
 * the one the test announced. Tests about events attach an EventLog to several targets and compare
 * the entries in order, each giving the watcher's name, the event class and the event kind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "UserSideRecorder.h"
#include "carbon/Controls.h"
#include "carbon/Menus.h"
#include "carbon/Windows.h"
#include "corefoundation/CFString.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

using testing::ElementsAre;

namespace {

// Top, left, bottom, right, so it is 20 high. Controls of one test share this frame and lie on top
// of each other, which does no harm here because clicks are addressed to a control and not to a
// point.
const Rect kFrame{10, 10, 30, 110};

// Owns the window and, through it, whatever a test leaves in it, so tests need not dispose their
// controls. Menus that a test creates itself are different: it must release its own reference or
// hand it to a popup, or the count in the destructor fails.
class Controls : public testing::Test {
 protected:
  Controls() {
    const Rect bounds{100, 100, 400, 500};
    CreateNewWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, &bounds, &window);
  }
  ~Controls() override {
    // This has to come before the counts, because disposing the window also disposes its controls,
    // and these let go of the menus they hold.
    DisposeWindow(window);
    EXPECT_EQ(platform::live::Count("Control"), 0u);
    EXPECT_EQ(platform::live::Count("Menu"), 0u);
    // Using a disposed control is counted as a misuse. A test that does so on purpose sets the
    // expected number; for the others it stays at 0.
    EXPECT_EQ(platform::live::Misuses(), expectedMisuses);
  }

  // Puts a control of the given kind into the window, with fixed texts that the tests rely on,
  // such as "F5" in an edit field. Without an ID the control gets 0, 0, which several may share as
  // long as nobody searches for them. A kind not in the switch leaves the control null and fails
  // the check below.
  ControlRef Make(OSType kind, ControlID id = {0, 0}) {
    ControlRef control = nullptr;
    switch (kind) {
      case kControlKindPushButton:
        CreatePushButtonControl(window, &kFrame, CFSTR("OK"), &control);
        break;
      case kControlKindCheckBox:
        // The last flag before the result makes the checkbox toggle itself when clicked; a test
        // that needs the other behaviour creates its own.
        CreateCheckBoxControl(window, &kFrame, CFSTR("Buzzer"), 0, true, &control);
        break;
      case kControlKindPopupButton:
        // Menu ID 0 gives the popup an empty menu of its own, which tests fill through MenuOf.
        CreatePopupButtonControl(window, &kFrame, CFSTR(""), 0, false, 0, 0, 0, &control);
        break;
      case kControlKindEditUnicodeText:
        CreateEditUnicodeTextControl(window, &kFrame, CFSTR("F5"), false, nullptr, &control);
        break;
      case kControlKindStaticText:
        CreateStaticTextControl(window, &kFrame, CFSTR("seconds"), nullptr, &control);
        break;
      case kControlKindGroupBox:
        CreateGroupBoxControl(window, &kFrame, CFSTR("Options"), true, &control);
        break;
    }
    EXPECT_NE(control, nullptr);
    // The creation calls take no ID, so it is set afterwards.
    SetControlID(control, &id);
    return control;
  }

  // Gives the popup's own menu or null if it has none. The reference stays with the popup, so
  // callers do not release it.
  static MenuRef MenuOf(ControlRef popup) {
    MenuRef menu = nullptr;
    EXPECT_EQ(GetControlData(popup, kControlEntireControl, kControlPopupButtonMenuHandleTag, sizeof menu, &menu,
                             nullptr),
              noErr);
    return menu;
  }

  static void AppendItems(MenuRef menu, int count) {
    // Counting from 1 makes each text equal to the item's index when the menu was empty before.
    for (int i = 1; i <= count; ++i) {
      CFStringRef text = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%d"), i);
      AppendMenuItemTextWithCFString(menu, text, 0, 0, nullptr);
      // The text can be released at once, since the menu item does not depend on the caller's
      // reference.
      CFRelease(text);
    }
  }

  static std::string Text(ControlRef control) {
    char buffer[64] = {};
    Size size = 0;
    EXPECT_EQ(GetControlData(control, kControlEntireControl, kControlEditTextTextTag, sizeof buffer, buffer, &size),
              noErr);
    // The reported size is that of the whole text even if the buffer was too small, so this helper
    // suits texts of up to 64 bytes.
    return std::string(buffer, static_cast<size_t>(size));
  }

  WindowRef window = nullptr;
  size_t expectedMisuses = 0;
};

TEST_F(Controls, FoundByIDFromTheRootOrFromAContainer) {
  ControlRef group = Make(kControlKindGroupBox, {'OPTG', 10});
  ControlRef buzzer = Make(kControlKindCheckBox, {'OPTG', 11});
  ControlRef field = Make(kControlKindEditUnicodeText, {'HOTG', 2});
  ASSERT_EQ(EmbedControl(buzzer, group), noErr);

  ControlRef found = nullptr;
  const ControlID buzzerID{'OPTG', 11};
  // The checkbox lies inside the group, yet the search from the window finds it, so the search
  // goes down through the levels. HIViewFindByID does the same from whatever view it is given.
  ASSERT_EQ(GetControlByID(window, &buzzerID, &found), noErr);
  EXPECT_EQ(found, buzzer);
  ASSERT_EQ(HIViewFindByID(HIViewGetRoot(window), ControlID{'HOTG', 2}, &found), noErr);
  EXPECT_EQ(found, field);
  ASSERT_EQ(HIViewFindByID(group, buzzerID, &found), noErr);
  EXPECT_EQ(found, buzzer);

  // Cleared so that the check after the three failed searches can show that a failure leaves the
  // result untouched.
  found = nullptr;
  EXPECT_EQ(HIViewFindByID(group, ControlID{'HOTG', 2}, &found), errUnknownControl) << "not inside the group";
  // The first ID has a known signature and an unused number, the second a used number under
  // another signature, so both halves have to match.
  const ControlID unused{'OPTG', 19}, otherSignature{'OPTH', 11};
  EXPECT_EQ(GetControlByID(window, &unused, &found), -30584);
  EXPECT_EQ(GetControlByID(window, &otherSignature, &found), errUnknownControl);
  EXPECT_EQ(found, nullptr);

  ControlID id{};
  ASSERT_EQ(GetControlID(buzzer, &id), noErr);
  EXPECT_EQ(id.signature, 'OPTG');
  EXPECT_EQ(id.id, 11);
  ControlRef parent = nullptr;
  ASSERT_EQ(GetSuperControl(buzzer, &parent), noErr);
  EXPECT_EQ(parent, group);
  ASSERT_EQ(GetSuperControl(group, &parent), noErr);
  EXPECT_EQ(parent, HIViewGetRoot(window));

  // The checkbox is still there, so the error can come from nothing but the injected fault. That
  // it shows up in GetControlByID means this call goes through HIViewFindByID.
  platform::faults::Inject("HIViewFindByID", errUnknownControl);
  EXPECT_EQ(GetControlByID(window, &buzzerID, &found), errUnknownControl);
}

TEST_F(Controls, ValuesAreKeptWithinEachKindsRange) {
  struct Case {
    OSType kind;
    SInt32 minimum, maximum;
  };
  // The checkbox goes up to 2 because its third state, mixed, is a value too. Fields, texts and
  // groups have a range of 0 to 0 and so hold no value.
  const Case cases[] = {
      {kControlKindPushButton, 0, 1},    {kControlKindCheckBox, 0, 2}, {kControlKindEditUnicodeText, 0, 0},
      {kControlKindStaticText, 0, 0},    {kControlKindGroupBox, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ControlRef control = Make(c.kind);
    EXPECT_EQ(GetControl32BitMinimum(control), c.minimum);
    EXPECT_EQ(GetControl32BitMaximum(control), c.maximum);
    // Values outside the range are moved to its nearest end and not refused: a million becomes 2
    // for a checkbox, and -5 becomes 0.
    SetControl32BitValue(control, 1'000'000);
    EXPECT_EQ(GetControl32BitValue(control), c.maximum);
    SetControlValue(control, -5);
    EXPECT_EQ(GetControlValue(control), c.minimum);
    SetControl32BitValue(control, 1);
    // 1 is kept by buttons and checkboxes, while kinds whose maximum is 0 still read 0.
    EXPECT_EQ(GetControl32BitValue(control), std::min(1, c.maximum));
    DisposeControl(control);
  }
}

TEST_F(Controls, APopupsRangeFollowsItsMenusItemCount) {
  ControlRef popup = Make(kControlKindPopupButton);
  MenuRef menu = MenuOf(popup);
  ASSERT_NE(menu, nullptr);
  // With no items the range is 0 to 0; as soon as there are items it starts at 1, because the
  // value is the index of the chosen item.
  EXPECT_EQ(GetControl32BitMaximum(popup), 0);
  EXPECT_EQ(GetControl32BitValue(popup), 0) << "nothing to choose in an empty menu";

  // The items are added to the menu alone, with no call to the popup, and the popup's range still
  // changes. It is therefore taken from the menu's present count.
  AppendItems(menu, 20);
  EXPECT_EQ(GetControl32BitMinimum(popup), 1);
  EXPECT_EQ(GetControl32BitMaximum(popup), 20);
  SetControl32BitValue(popup, 20);
  EXPECT_EQ(GetControlValue(popup), 20);
  SetControl32BitValue(popup, 21);
  EXPECT_EQ(GetControl32BitValue(popup), 20);
  SetControl32BitValue(popup, 0);
  EXPECT_EQ(GetControl32BitValue(popup), 1);

  // The value is 15 when the menu is emptied and refilled with 11 items. It then reads 11, the new
  // maximum, so code that rebuilds a menu must choose the item again if it wants another.
  SetControl32BitValue(popup, 15);
  DeleteMenuItems(menu, 1, CountMenuItems(menu));
  AppendItems(menu, 11);
  EXPECT_EQ(GetControl32BitMaximum(popup), 11);
  EXPECT_EQ(GetControl32BitValue(popup), 11);
  SetControl32BitValue(popup, 1);
  EXPECT_EQ(GetControl32BitValue(popup), 1);
}

TEST_F(Controls, APopupTakesAnotherMenu) {
  ControlRef popup = nullptr;
  ASSERT_EQ(CreatePopupButtonControl(window, &kFrame, CFSTR(""), kControlPopupButtonNoMenuID, false, 0, 0, 0, &popup),
            noErr);
  // This menu ID asks for a popup without a menu, unlike the 0 that Make uses.
  EXPECT_EQ(MenuOf(popup), nullptr);

  MenuRef shared = nullptr, owned = nullptr;
  CreateNewMenu(1, 0, &shared);
  CreateNewMenu(2, 0, &owned);
  AppendItems(shared, 3);
  // Under this tag the popup adds a reference of its own: the count goes from 1 to 2, and the
  // caller must still release its own.
  ASSERT_EQ(SetControlData(popup, kControlEntireControl, kControlPopupButtonMenuRefTag, sizeof shared, &shared), noErr);
  EXPECT_EQ(GetMenuRetainCount(shared), 2u) << "the popup holds its own reference";
  EXPECT_EQ(GetControl32BitMaximum(popup), 3);

  // Under the owned tag no reference is added; the caller's passes to the popup and must not be
  // released by the test. Setting it also makes the popup drop the earlier menu, whose count goes
  // back from 2 to 1.
  ASSERT_EQ(SetControlData(popup, kControlEntireControl, kControlPopupButtonOwnedMenuRefTag, sizeof owned, &owned),
            noErr);
  EXPECT_EQ(GetMenuRetainCount(shared), 1u);
  EXPECT_EQ(GetMenuRetainCount(owned), 1u) << "the popup took over the caller's reference";
  EXPECT_EQ(MenuOf(popup), owned);
  // This ends the shared menu. The owned one goes with the popup when the fixture disposes the
  // window, and the menu count there confirms both.
  ReleaseMenu(shared);

  // Four bytes cannot hold a menu reference on a 64-bit system. The size is checked before
  // anything is changed, so the popup keeps its menu.
  const UInt32 small = 0;
  EXPECT_EQ(SetControlData(popup, kControlEntireControl, kControlPopupButtonMenuRefTag, sizeof small, &small),
            errDataSizeMismatch);
  EXPECT_EQ(MenuOf(popup), owned);
}

TEST_F(Controls, GetControlDataNeverWritesPastTheBuffer) {
  ControlRef field = Make(kControlKindEditUnicodeText);
  const char name[] = "1 (Numeric Pad)";
  ASSERT_EQ(SetControlData(field, kControlEntireControl, kControlEditTextTextTag, std::strlen(name), name), noErr);
  EXPECT_EQ(Text(field), name);

  char buffer[8];
  // The filler shows which bytes the call has written.
  std::memset(buffer, '#', sizeof buffer);
  Size size = 0;
  // A text is cut to the given size: the 4 bytes "1 (N" are copied and the other four stay as they
  // were, while the size still reports all 15 bytes.
  ASSERT_EQ(GetControlData(field, kControlEntireControl, kControlEditTextTextTag, 4, buffer, &size), noErr);
  EXPECT_EQ(size, 15) << "the whole size, for a second call";
  EXPECT_EQ(std::string(buffer, sizeof buffer), "1 (N####");
  ASSERT_EQ(GetControlDataSize(field, kControlEntireControl, kControlEditTextTextTag, &size), noErr);
  EXPECT_EQ(size, 15);

  ControlRef popup = Make(kControlKindPopupButton);
  std::memset(buffer, '#', sizeof buffer);
  // Half a reference would be useless, so unlike a text a menu handle is not cut: too small a
  // buffer is an error and nothing is written.
  EXPECT_EQ(GetControlData(popup, kControlEntireControl, kControlPopupButtonMenuHandleTag, 4, buffer, nullptr),
            errDataSizeMismatch);
  EXPECT_EQ(std::string(buffer, sizeof buffer), "########");

  // A tag is valid for certain kinds of control. Here the popup is asked for edit text and then
  // the field for a menu, each with a buffer that is large enough, so the size is not the reason
  // for the error.
  EXPECT_EQ(GetControlData(popup, kControlEntireControl, kControlEditTextTextTag, sizeof buffer, buffer, nullptr),
            errDataNotSupported);
  EXPECT_EQ(GetControlData(field, kControlEntireControl, kControlPopupButtonMenuHandleTag, sizeof buffer, buffer,
                           nullptr),
            errDataNotSupported);
  EXPECT_EQ(GetControlData(field, kControlEntireControl, kControlEditTextTextTag, -1, buffer, nullptr), paramErr);
}

TEST_F(Controls, TextAsAStringAndTitles) {
  ControlRef label = Make(kControlKindStaticText);
  CFStringRef text = nullptr;
  ASSERT_EQ(GetControlData(label, kControlEntireControl, kControlStaticTextCFStringTag, sizeof text, &text, nullptr),
            noErr);
  EXPECT_EQ(platform::cf::ToUTF8(text), "seconds");
  // Reading under the string tag hands the caller a reference to release. The CFSTR constants used
  // for setting are not released.
  CFRelease(text);
  CFStringRef replacement = CFSTR("Control+Option+");
  ASSERT_EQ(SetControlData(label, kControlEntireControl, kControlStaticTextCFStringTag, sizeof replacement,
                           &replacement),
            noErr);
  // What was set as a string is read back as bytes through the other tag, so both tags reach the
  // same text.
  EXPECT_EQ(Text(label), "Control+Option+");

  ControlRef button = Make(kControlKindPushButton);
  ASSERT_EQ(SetControlTitleWithCFString(button, CFSTR("Cancel")), noErr);
  CFStringRef title = nullptr;
  ASSERT_EQ(CopyControlTitleAsCFString(button, &title), noErr);
  EXPECT_EQ(platform::cf::ToUTF8(title), "Cancel");
  CFRelease(title);
  // Checked while both controls are still alive, so neither they nor the constants add to the
  // count, and the strings handed out above have been released.
  EXPECT_EQ(platform::live::Count("CFString"), 0u);
}

// kFrame is 100 pixels wide: a popup's title takes what it asks of that, and no more.
TEST_F(Controls, APopupsTitleTakesItsTitleWidthWithinItsBounds) {
  for (const auto& [asked, taken] : {std::pair<SInt16, SInt16>{60, 60}, {0, 0}, {100, 100}, {250, 100}, {-5, 0}}) {
    SCOPED_TRACE(asked);
    ControlRef popup = nullptr;
    ASSERT_EQ(CreatePopupButtonControl(window, &kFrame, CFSTR("Period:"), 0, false, asked, 0, 0, &popup), noErr);
    EXPECT_EQ(platform::carbon::PopupTitleWidth(popup), taken);
    DisposeControl(popup);
  }
  ControlRef popup = nullptr;
  ASSERT_EQ(CreatePopupButtonControl(window, &kFrame, CFSTR("Period:"), 0, false, 80, 0, 0, &popup), noErr);
  // This is 50 wide. The title asked for 80, which fitted the earlier 100, and now reads 50, so a
  // narrower frame limits it without the width being set again.
  const Rect narrower{10, 10, 30, 60};
  SetControlBounds(popup, &narrower);
  EXPECT_EQ(platform::carbon::PopupTitleWidth(popup), 50) << "the bounds changed under the title";
  EXPECT_EQ(platform::carbon::PopupTitleWidth(Make(kControlKindCheckBox)), 0) << "not a popup";
  EXPECT_EQ(platform::carbon::PopupTitleWidth(nullptr), 0);
}

TEST_F(Controls, ADisabledOrInactiveGroupMakesItsControlsUnusableAndKeepsTheirOwnState) {
  ControlRef group = Make(kControlKindGroupBox, {'OPTG', 10});
  ControlRef popup = Make(kControlKindPopupButton, {'OPTG', 13});
  EmbedControl(popup, group);
  // The popup is inactive by its own setting from here on, which lets the checks below tell its
  // own state from the group's.
  DeactivateControl(popup);

  DisableControl(group);
  EXPECT_FALSE(IsControlEnabled(popup));
  Boolean latent = false;
  // The call returns the effective state, which needs the containers' consent, and puts the
  // control's own setting into latent.
  EXPECT_FALSE(HIViewIsEnabled(popup, &latent));
  EXPECT_TRUE(latent) << "its own setting is kept";
  EXPECT_FALSE(IsControlActive(popup));
  EXPECT_TRUE(IsControlVisible(popup));

  EnableControl(group);
  EXPECT_TRUE(IsControlEnabled(popup));
  // Enabling and activating are separate settings: the group is usable again, but the popup's own
  // deactivation still holds.
  EXPECT_FALSE(IsControlActive(popup)) << "deactivated on its own";
  // Now the roles are reversed: the popup is active by itself and the group is not, so the
  // effective state is false and the latent one true.
  ActivateControl(popup);
  DeactivateControl(group);
  EXPECT_FALSE(HIViewIsActive(popup, &latent));
  EXPECT_TRUE(latent);
  ActivateControl(group);
  EXPECT_TRUE(IsControlActive(popup));

  HideControl(group);
  // Visibility follows the same rule, so showing the group again is enough to bring the popup
  // back.
  EXPECT_FALSE(IsControlVisible(popup));
  EXPECT_TRUE(HIViewIsLatentlyVisible(popup));
  ShowControl(group);
  EXPECT_TRUE(IsControlVisible(popup));
}

// Finding and disposing walk the levels of a window, so nesting beyond a bound is refused,
// also when a group that holds others is moved into a deep one.
TEST_F(Controls, NestingIsBoundedInDepth) {
  ControlRef outer = Make(kControlKindGroupBox);
  ControlRef deepest = outer;
  // The outer group is level 1, so the loop ends with the deepest group exactly at the allowed
  // depth. Each group carries its level as its ID, which the search below uses.
  for (int level = 2; level <= kControlMaxNestingDepth; ++level) {
    ControlRef group = Make(kControlKindGroupBox, {'DEEP', level});
    ASSERT_EQ(EmbedControl(group, deepest), noErr) << level;
    deepest = group;
  }
  ControlRef button = Make(kControlKindPushButton);
  EXPECT_EQ(EmbedControl(button, deepest), errControlNestingTooDeep);
  ControlRef parent = nullptr;
  ASSERT_EQ(GetSuperControl(button, &parent), noErr);
  EXPECT_EQ(parent, HIViewGetRoot(window)) << "a refused control stays where it was";

  // The pair is two levels high, with the button inside the group. Its new container lies one
  // level above the deepest, so the group itself would just fit and the button would not. The
  // check must therefore count what a moved group holds, not just the group.
  ControlRef pair = Make(kControlKindGroupBox);
  ASSERT_EQ(EmbedControl(button, pair), noErr);
  ControlRef above = nullptr;
  GetSuperControl(deepest, &above);
  EXPECT_EQ(EmbedControl(pair, above), errControlNestingTooDeep) << "the button would lie one level too deep";

  ControlRef found = nullptr;
  ASSERT_EQ(HIViewFindByID(HIViewGetRoot(window), ControlID{'DEEP', kControlMaxNestingDepth}, &found), noErr);
  EXPECT_EQ(found, deepest);
  // Disposing the outermost group takes the whole chain with it, down to the deepest.
  DisposeControl(outer);
  EXPECT_FALSE(platform::live::IsLive("Control", deepest));
}

TEST_F(Controls, EmbeddingIsRefusedWhereThePlatformRefusesIt) {
  ControlRef group = Make(kControlKindGroupBox);
  ControlRef inner = Make(kControlKindGroupBox);
  ControlRef button = Make(kControlKindPushButton);
  ASSERT_EQ(EmbedControl(inner, group), noErr);
  // Either of these would close a circle of containers, and walking up or down through it would
  // not end.
  EXPECT_EQ(EmbedControl(group, inner), errCantEmbedIntoSelf);
  EXPECT_EQ(EmbedControl(group, group), errCantEmbedIntoSelf);
  EXPECT_EQ(EmbedControl(inner, button), errControlIsNotEmbedder);
  EXPECT_EQ(EmbedControl(HIViewGetRoot(window), group), errCantEmbedRoot);
  ControlRef root = nullptr;
  EXPECT_EQ(CreateRootControl(window, &root), errRootAlreadyExists);

  UInt16 count = 0;
  // Direct children are counted: the inner group belongs to the outer one and does not add to the
  // root's two.
  CountSubControls(HIViewGetRoot(window), &count);
  EXPECT_EQ(count, 2) << "the group and the button";
  ControlRef child = nullptr;
  // The index starts at 1, so 2 is already past the end of a group with one child.
  ASSERT_EQ(GetIndexedSubControl(group, 1, &child), noErr);
  EXPECT_EQ(child, inner);
  EXPECT_EQ(GetIndexedSubControl(group, 2, &child), errUnknownControl);

  DisposeControl(group);
  EXPECT_FALSE(platform::live::IsLive("Control", inner));
  CountSubControls(HIViewGetRoot(window), &count);
  EXPECT_EQ(count, 1);
}

TEST_F(Controls, EventsGoFromTheControlThroughItsContainersToTheWindowAndTheApplication) {
  ControlRef group = Make(kControlKindGroupBox);
  ControlRef box = Make(kControlKindCheckBox, {'OPTG', 12});
  EmbedControl(box, group);
  const std::vector<EventTypeSpec> hit{{kEventClassControl, kEventControlHit}};
  EventLog log;
  // Watchers without a function of their own log the event and let it pass, so one event can reach
  // all five targets.
  log.Watch(GetControlEventTarget(box), "box", hit);
  log.Watch(GetControlEventTarget(group), "group", hit);
  log.Watch(GetControlEventTarget(HIViewGetRoot(window)), "root", hit);
  log.Watch(GetWindowEventTarget(window), "window", hit);
  log.Watch(GetApplicationEventTarget(), "application", hit);

  EventRef event = nullptr;
  CreateEvent(nullptr, kEventClassControl, kEventControlHit, 0, 0, &event);
  // Nobody consumed the event, so the sender gets this code although five handlers have seen it.
  EXPECT_EQ(SendEventToEventTarget(event, GetControlEventTarget(box)), eventNotHandledErr);
  ReleaseEvent(event);
  EXPECT_THAT(log.entries, ElementsAre("box cntl/1", "group cntl/1", "root cntl/1", "window cntl/1",
                                       "application cntl/1"));
}

TEST_F(Controls, AnEditFieldInsertsATypedCharacterNoHandlerConsumed) {
  ControlRef field = Make(kControlKindEditUnicodeText);
  // Sends a key press with a single Mac character straight to the field's target, so the focus
  // plays no part. It returns the status that tells whether the key was consumed.
  auto type = [&](char character) {
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassKeyboard, kEventRawKeyDown, 0, 0, &event);
    SetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, 1, &character);
    const OSStatus status = SendEventToEventTarget(event, GetControlEventTarget(field));
    ReleaseEvent(event);
    return status;
  };
  EXPECT_EQ(type('6'), noErr);
  EXPECT_EQ(Text(field), "F56");
  // 0x08 is the backspace character; two of them turn "F56" into "F".
  EXPECT_EQ(type(0x08), noErr);
  EXPECT_EQ(type(0x08), noErr);
  EXPECT_EQ(Text(field), "F");
  EXPECT_EQ(type(0x10), eventNotHandledErr) << "a function key's character is not text";
  EXPECT_EQ(Text(field), "F");

  EventLog capture;
  // The handler returns noErr, which consumes the key. As the text stays the same, an attached
  // handler comes before the field's own typing, and that order lets a program capture keys in a
  // field.
  capture.Watch(GetControlEventTarget(field), "capture", {{kEventClassKeyboard, kEventRawKeyDown}},
                [](EventRef) { return noErr; });
  EXPECT_EQ(type('x'), noErr);
  EXPECT_EQ(Text(field), "F") << "the handler consumed the key";
}

TEST_F(Controls, AClickActsThenReportsTheHitThenSendsTheCommand) {
  ControlRef box = Make(kControlKindCheckBox, {'OPTG', 12});
  SetControlCommandID(box, 'fixa');
  // The value is recorded inside the hit handler because a check after the click could not tell
  // whether the box changed before or after the report.
  std::vector<SInt32> valueAtHit;
  EventLog log;
  log.Watch(GetControlEventTarget(box), "box",
            {{kEventClassControl, kEventControlHit}, {kEventClassCommand, kEventCommandProcess}},
            [&](EventRef event) {
              if (GetEventClass(event) == kEventClassControl) {
                ControlRef hit = nullptr;
                ControlPartCode part = 0;
                EXPECT_EQ(GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof hit,
                                            nullptr, &hit),
                          noErr);
                EXPECT_EQ(hit, box);
                GetEventParameter(event, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr,
                                  &part);
                EXPECT_EQ(part, kControlCheckBoxPart);
                valueAtHit.push_back(GetControl32BitValue(box));
              } else {
                HICommandExtended command{};
                EXPECT_EQ(GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command,
                                            nullptr, &command),
                          noErr);
                EXPECT_EQ(command.attributes, kHICommandFromControl);
                EXPECT_EQ(command.commandID, 'fixa');
                EXPECT_EQ(command.source.control, box);
              }
              // Both events are passed on, so the watcher observes the click without taking part
              // in it.
              return eventNotHandledErr;
            });
  ControlPartCode part = 0;
  // With the entire control as the part, the control picks its own part and reports it. The next
  // click names the part directly and passes null because it does not want the answer.
  ASSERT_EQ(HIViewSimulateClick(box, kControlEntireControl, 0, &part), noErr);
  EXPECT_EQ(part, kControlCheckBoxPart);
  ASSERT_EQ(HIViewSimulateClick(box, kControlCheckBoxPart, 0, nullptr), noErr);
  // Unchecked to checked gives 1, and the second click gives 0. Each was already in place when the
  // hit arrived, so a handler can read the new value.
  EXPECT_THAT(valueAtHit, ElementsAre(1, 0));
  EXPECT_THAT(log.entries, ElementsAre("box cntl/1", "box cmds/1", "box cntl/1", "box cmds/1"));

  // Mixed is 2, and a click takes it to 0 and not to 1.
  SetControl32BitValue(box, kControlCheckBoxMixedValue);
  HIViewSimulateClick(box, kControlEntireControl, 0, nullptr);
  EXPECT_EQ(GetControl32BitValue(box), 0) << "a mixed checkbox is cleared";
  EXPECT_EQ(HIViewSimulateClick(box, kControlButtonPart, 0, nullptr), errInvalidPartCode);
}

TEST_F(Controls, AClickOnWhatCannotBeClickedDoesNothing) {
  ControlRef group = Make(kControlKindGroupBox);
  ControlRef box = Make(kControlKindCheckBox);
  ControlRef manual = nullptr;
  // Created without automatic toggling, for the last part of the test.
  CreateCheckBoxControl(window, &kFrame, CFSTR("Manual"), 0, false, &manual);
  ControlRef label = Make(kControlKindStaticText);
  EmbedControl(box, group);
  EventLog log;
  log.Watch(GetWindowEventTarget(window), "window", {{kEventClassControl, kEventControlHit}});

  DisableControl(group);
  EXPECT_EQ(HIViewSimulateClick(box, kControlEntireControl, 0, nullptr), errControlHiddenOrDisabled);
  // Each obstacle is removed before the next is set, so every refusal has a single cause: a
  // disabled container, the box being inactive, or the box being hidden.
  EnableControl(group);
  DeactivateControl(box);
  EXPECT_EQ(HIViewSimulateClick(box, kControlEntireControl, 0, nullptr), errControlHiddenOrDisabled);
  ActivateControl(box);
  HideControl(box);
  EXPECT_EQ(HIViewSimulateClick(box, kControlEntireControl, 0, nullptr), errControlHiddenOrDisabled);
  EXPECT_EQ(GetControl32BitValue(box), 0);
  // Static texts and group boxes have no part to click, which is a different error from being
  // disabled.
  EXPECT_EQ(HIViewSimulateClick(label, kControlEntireControl, 0, nullptr), errInvalidPartCode);
  EXPECT_EQ(HIViewSimulateClick(group, kControlEntireControl, 0, nullptr), errInvalidPartCode);
  EXPECT_THAT(log.entries, testing::IsEmpty());

  ASSERT_EQ(HIViewSimulateClick(manual, kControlEntireControl, 0, nullptr), noErr);
  // The hit is still reported; changing the value is left to the program that receives it.
  EXPECT_EQ(GetControl32BitValue(manual), 0) << "it does not toggle itself";
  EXPECT_THAT(log.entries, ElementsAre("window cntl/1"));
}

TEST_F(Controls, AButtonDisposedByItsHitSendsNoCommand) {
  ControlRef button = Make(kControlKindPushButton);
  SetControlCommandID(button, 'ok  ');
  EventLog log;
  log.Watch(GetControlEventTarget(button), "button", {{kEventClassControl, kEventControlHit}},
            [&](EventRef) {
              // The control goes away while its own hit is being delivered, so the click must not
              // touch it afterwards. The log has to forget the watcher because its target is gone
              // with the control.
              DisposeControl(button);
              log.Forget("button");
              return noErr;
            });
  // The command would travel up to the application, so a watcher here would see it even though the
  // button's own one is gone.
  log.Watch(GetApplicationEventTarget(), "application", {{kEventClassCommand, kEventCommandProcess}});
  // The click still counts as done, although the control did not survive it.
  EXPECT_EQ(HIViewSimulateClick(button, kControlEntireControl, 0, nullptr), noErr);
  EXPECT_THAT(log.entries, ElementsAre("button cntl/1"));
}

TEST_F(Controls, ClickingAFieldGivesItTheFocus) {
  ControlRef field = Make(kControlKindEditUnicodeText);
  ASSERT_EQ(HIViewSimulateClick(field, kControlEntireControl, 0, nullptr), noErr);
  ControlRef focus = nullptr;
  GetKeyboardFocus(window, &focus);
  EXPECT_EQ(focus, field);
}

TEST_F(Controls, ADisposedControlIsNotUsed) {
  ControlRef button = Make(kControlKindPushButton);
  DisposeControl(button);
  EXPECT_EQ(EnableControl(button), paramErr);
  EXPECT_EQ(GetControlEventTarget(button), nullptr);
  // Two calls used the dead button, EnableControl and GetControlEventTarget. The number only has
  // to be set before the destructor compares it.
  expectedMisuses = 2;
}

}  // namespace
