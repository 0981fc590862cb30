// The framework's wrappers hand the status of a failing platform call back unchanged.
#include <gtest/gtest.h>

#include "carbon/Carbon.h"
#include "corefoundation/CoreFoundation.h"
#include "framework/TCarbonEvent.h"
#include "framework/TWindow.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

namespace faults = platform::faults;

namespace {

constexpr OSStatus kFailure = -108;  // memFullErr

// Makes the inherited window reference readable, so that a test can look at it after a failed
// Init.
class ShownWindow : public TWindow {
 public:
  using TWindow::TWindow;
  WindowRef Window() const { return window; }
};

TEST(FailingCalls, WindowWrappersReturnTheirCallsStatus) {
  TWindow object(static_cast<WindowRef>(nullptr));
  ASSERT_EQ(object.Init(kDocumentWindowClass, kWindowCloseBoxAttribute, Rect{40, 40, 240, 340}), noErr);
  // One injection fails one call: the first SetBounds gets the status, and the same request then
  // succeeds. The handler removal below follows the same pattern.
  faults::Inject("SetWindowBounds", kFailure);
  EXPECT_EQ(object.SetBounds(Rect{50, 50, 250, 350}), kFailure);
  EXPECT_EQ(object.SetBounds(Rect{50, 50, 250, 350}), noErr);
  faults::Inject("RemoveEventTypesFromHandler", kFailure);
  const EventTypeSpec activated{kEventClassWindow, kEventWindowActivated};
  EXPECT_EQ(object.UnregisterForEvents(1, &activated), kFailure);
  EXPECT_EQ(object.UnregisterForEvents(1, &activated), noErr);
}

TEST(FailingCalls, AWindowWhoseBackPointerCannotBeStoredLeadsToNoObject) {
  ShownWindow object(static_cast<WindowRef>(nullptr));
  faults::Inject("SetWindowProperty", kFailure);
  // Init reports the failure after the window has been made, so the object holds a window that
  // does not know its object.
  EXPECT_EQ(object.Init(kDocumentWindowClass, kWindowCloseBoxAttribute, Rect{40, 40, 240, 340}), kFailure);
  ASSERT_NE(object.Window(), nullptr) << "the window stays with its object";
  // The lookup depends on the stored property and answers null without it.
  EXPECT_EQ(TWindow::GetTWindowFromWindowRef(object.Window()), nullptr);
}

TEST(FailingCalls, AParameterThatCannotBeReadGivesTheCallsStatus) {
  TCarbonEvent event(kEventClassCommand, kEventCommandProcess);
  const UInt32 value = 7;
  ASSERT_EQ(event.SetParameter(kEventParamDirectObject, typeUInt32, sizeof value, &value), noErr);
  // The parameter is set before the fault is injected, so only reading it fails.
  faults::Inject("GetEventParameter", kFailure);
  UInt32 read = 0;
  EXPECT_EQ(event.GetParameter(kEventParamDirectObject, typeUInt32, sizeof read, &read), kFailure);
  // The failing read leaves the destination at its initial 0; the next one delivers the stored 7,
  // so the event itself was not harmed.
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(event.GetParameter(kEventParamDirectObject, typeUInt32, sizeof read, &read), noErr);
  EXPECT_EQ(read, 7u);
}

}  // namespace
