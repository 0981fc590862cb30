/*
 * Checks who owns a nib reference and how failures are reported when TNib opens a nib by name or
 * adopts a reference already made. The tests read the reference held through the conversion to
 * IBNibRef, where null means empty. TNib objects are locals of the test, so they are gone when
 * TearDown requires that no nib reference is left.
 */
#include <gtest/gtest.h>

#include "carbon/Carbon.h"
#include "corefoundation/CoreFoundation.h"
#include "framework/TNib.h"
#include "system/LiveObjects.h"

namespace live = platform::live;

namespace {

constexpr const char* kNibObject = "IBNibRef";

class TNibTest : public testing::Test {
 protected:
  // Must come before the test body, since the nibs are looked up by name in the main bundle.
  void SetUp() override { platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR); }

  void TearDown() override {
    EXPECT_EQ(live::Count(kNibObject), 0u);
    EXPECT_EQ(live::Misuses(), 0u);
  }
};

TEST_F(TNibTest, ANibThatDoesNotExistLeavesTheObjectEmpty) {
  TNib nib;
  EXPECT_EQ(static_cast<IBNibRef>(nib), nullptr);
  EXPECT_EQ(nib.Init(CFSTR("NoSuchNib")), fnfErr);
  EXPECT_EQ(static_cast<IBNibRef>(nib), nullptr);

  // A constructor returns no status, so the null reference is the only sign that the nib was not
  // opened.
  TNib named(CFSTR("NoSuchNib"));
  EXPECT_EQ(static_cast<IBNibRef>(named), nullptr);
}

TEST_F(TNibTest, AFailedInitLeavesTheOpenNibAsItWas) {
  TNib nib(CFSTR("main"));
  IBNibRef opened = nib;
  ASSERT_NE(opened, nullptr);
  // The old reference may be given up only once the new nib is open; otherwise a wrong name would
  // cost the caller a working nib.
  EXPECT_EQ(nib.Init(CFSTR("NoSuchNib")), fnfErr);
  EXPECT_EQ(static_cast<IBNibRef>(nib), opened);
}

TEST_F(TNibTest, AnAdoptedReferenceIsDisposedOnceWithTheObject) {
  IBNibRef constructed = nullptr, initialised = nullptr;
  ASSERT_EQ(CreateNibReference(CFSTR("main"), &constructed), noErr);
  ASSERT_EQ(CreateNibReference(CFSTR("USBMENUDOCK"), &initialised), noErr);
  {
    TNib first(constructed);
    TNib second;
    EXPECT_EQ(second.Init(initialised), noErr);
    EXPECT_EQ(static_cast<IBNibRef>(first), constructed);
    EXPECT_EQ(static_cast<IBNibRef>(second), initialised);
    // Adopting makes no further reference: two were created and two are live.
    EXPECT_EQ(live::Count(kNibObject), 2u);
  }
  // Both ways of adopting, by constructor and by Init, end in disposal with the object. Disposing
  // of them here as well would be the caller's mistake.
  EXPECT_FALSE(live::IsLive(kNibObject, constructed));
  EXPECT_FALSE(live::IsLive(kNibObject, initialised));
}

TEST_F(TNibTest, WhatIsMadeFromTheNibOutlivesIt) {
  WindowRef window = nullptr;
  MenuRef menu = nullptr;
  Handle menuBar = nullptr;
  {
    // The inner scope closes both nibs before anything made from them is used.
    TNib main(CFSTR("main"));
    ASSERT_EQ(main.CreateWindow(CFSTR("Preferences"), &window), noErr);
    ASSERT_EQ(main.CreateMenuBar(CFSTR("MenuBar"), &menuBar), noErr);
    ASSERT_EQ(main.SetMenuBar(CFSTR("MenuBar")), noErr);
    TNib dock(CFSTR("USBMENUDOCK"));
    ASSERT_EQ(dock.CreateMenu(CFSTR("DockMenu"), &menu), noErr);
  }
  CFStringRef title = nullptr;
  ASSERT_EQ(CopyWindowTitleAsCFString(window, &title), noErr);
  EXPECT_EQ(platform::cf::ToUTF8(title), "Orrendel Preferences");
  CFRelease(title);
  EXPECT_EQ(CountMenuItems(menu), 8u);
  EXPECT_FALSE(platform::carbon::MenuBarMenus().empty());

  // What the Create calls returned belongs to the caller, not to the TNib.
  DisposeWindow(window);
  ReleaseMenu(menu);
  DisposeMenuBar(menuBar);
}

TEST_F(TNibTest, ThePlatformsStatusesComeBackUnchanged) {
  TNib main(CFSTR("main"));
  WindowRef window = nullptr;
  MenuRef menu = nullptr;
  Handle menuBar = nullptr;
  EXPECT_EQ(main.CreateWindow(CFSTR("NoSuchWindow"), &window), kIBCarbonRuntimeCantFindObject);
  EXPECT_EQ(main.CreateMenu(CFSTR("NoSuchMenu"), &menu), kIBCarbonRuntimeCantFindObject);
  EXPECT_EQ(main.CreateMenuBar(CFSTR("NoSuchMenuBar"), &menuBar), kIBCarbonRuntimeCantFindObject);
  EXPECT_EQ(main.SetMenuBar(CFSTR("NoSuchMenuBar")), kIBCarbonRuntimeCantFindObject);
  // These names are in the nib, but as a menu bar and a window, so the status is about the type
  // and not about a missing object.
  EXPECT_EQ(main.CreateWindow(CFSTR("MenuBar"), &window), kIBCarbonRuntimeObjectNotOfRequestedType);
  EXPECT_EQ(main.CreateMenu(CFSTR("Preferences"), &menu), kIBCarbonRuntimeObjectNotOfRequestedType);
  // The failed calls left the caller's variables null, so there is nothing to dispose of.
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(menu, nullptr);
  EXPECT_EQ(menuBar, nullptr);
  EXPECT_TRUE(platform::carbon::MenuBarMenus().empty());
}

}  // namespace
