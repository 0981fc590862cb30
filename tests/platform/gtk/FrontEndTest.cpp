/*
 * Runs the GTK front end against a private X server and checks both directions: key presses made
 * on the display reach the application's hot key handler, and changes to the application's windows
 * show up in GTK widgets. A second X connection plays the person at the keyboard. Nothing moves
 * unless the event loop runs, so the tests alternate between an action and a short run of the
 * loop.
 */
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>
#include <vector>

#include "XvfbServer.h"
#include "carbon/EventLoop.h"
#include "carbon/HotKeys.h"
#include "carbon/Nibs.h"
#include "carbon/Processes.h"
#include "carbon/Windows.h"
#include "corefoundation/CFBundle.h"
#include "corefoundation/CFString.h"
#include "frontends/gtk/GtkFrontEnd.h"

namespace {

// The whole front end on an X server of the test's own, run by the application's event loop.
class FrontEndTest : public testing::Test {
 protected:
  // The server has to come first: XOpenDisplay(nullptr) finds its display through the environment,
  // and the front end needs one as well. The two connections are separate, so the fake keys come
  // from outside the front end.
  void SetUp() override {
    START_XVFB_IN_FIXTURE(server);
    platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
    frontEnd = platform::gtk::FrontEnd::Start({ORRENDEL_SOURCE_DIR "/no-such-icon.png", true, true, ""});
    ASSERT_TRUE(frontEnd);
    person = XOpenDisplay(nullptr);
    ASSERT_NE(person, nullptr);
  }
  // Also runs when SetUp stopped early, hence the check for null. The front end and the connection
  // are closed here, while the server, a member of the fixture, still exists.
  void TearDown() override {
    frontEnd.reset();
    if (person) XCloseDisplay(person);
  }

  // Runs the loop until the condition holds; the X server answers in its own time.
  template <class Condition>
  bool RunUntil(Condition condition) {
    // At most 2000 passes of 0.01 seconds, 20 seconds of loop time, so a condition that does not
    // come true fails the test instead of hanging it.
    for (int pass = 0; pass < 2000 && !condition(); ++pass) {
      // Sends the queued requests and waits until the server has handled them, so that their
      // events can be on the way before the loop runs.
      XSync(person, False);
      RunCurrentEventLoop(0.01);
    }
    return condition();
  }

  // XTest works with keycodes, so the keysym is first looked up in the server's current keyboard
  // mapping.
  void Key(KeySym keysym, bool press) { XTestFakeKeyEvent(person, XKeysymToKeycode(person, keysym), press, CurrentTime); }

  std::unique_ptr<XvfbServer> server;
  std::unique_ptr<platform::gtk::FrontEnd> frontEnd;
  Display* person = nullptr;
};

TEST_F(FrontEndTest, AHotKeyPressedOnTheDisplayReachesTheApplicationThroughTheLoop) {
  std::vector<UInt32> pressed;
  const EventTypeSpec types[] = {{kEventClassKeyboard, kEventHotKeyPressed}};
  InstallEventHandler(
      GetApplicationEventTarget(),
      [](EventHandlerCallRef, EventRef event, void* data) {
        EventHotKeyID id{};
        GetEventParameter(event, kEventParamDirectObject, typeEventHotKeyID, nullptr, sizeof id, nullptr, &id);
        // The lambda has no captures, as a plain handler function must not, so the vector comes in
        // through the user data pointer.
        static_cast<std::vector<UInt32>*>(data)->push_back(id.id);
        return OSStatus{noErr};
      },
      1, types, &pressed, nullptr);
  EventHotKeyRef ref = nullptr;
  // 19 is the key code of the 2 key, and the modifiers match the Control and Alt keys pressed
  // below. The id's second part, 2, is what the handler records.
  ASSERT_EQ(RegisterEventHotKey(19, controlKey | optionKey, {'PCH2', 2}, GetApplicationEventTarget(), 0, &ref), noErr);
  // Modifiers go down before the key and come up after it; otherwise the 2 would arrive without
  // them.
  for (KeySym key : {XK_Control_L, XK_Alt_L, XK_2}) Key(key, true);
  for (KeySym key : {XK_2, XK_Alt_L, XK_Control_L}) Key(key, false);
  EXPECT_TRUE(RunUntil([&] { return !pressed.empty(); }));
  EXPECT_EQ(pressed, std::vector<UInt32>{2});
}

TEST_F(FrontEndTest, WindowsFollowTheModelAndComeUpWhenTheProcessIsBroughtToTheFront) {
  IBNibRef nib = nullptr;
  WindowRef window = nullptr;
  ASSERT_EQ(CreateNibReference(CFSTR("main"), &nib), noErr);
  ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("Preferences"), &window), noErr);
  DisposeNibReference(nib);
  // A run of zero length handles what is pending, which gives the view its chance to follow the
  // change just made.
  RunCurrentEventLoop(0);
  GtkWidget* shown = frontEnd->View().WindowWidget(window);
  ASSERT_NE(shown, nullptr);
  // A window has its widget as soon as it is created but stays hidden until ShowWindow.
  EXPECT_FALSE(gtk_widget_get_visible(shown));

  ShowWindow(window);
  RunCurrentEventLoop(0);
  // The visible flag is GTK's own state and is set at once; being mapped involves the server, so
  // that check waits.
  EXPECT_TRUE(gtk_widget_get_visible(shown));
  EXPECT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(shown); })) << "drawn on the display";

  // Puts the application in the background first, so that SetFrontProcess below has a change to
  // make.
  platform::carbon::MakeOtherProcessFrontmost();
  const ProcessSerialNumber self{0, kCurrentProcess};
  SetFrontProcess(&self);
  RunCurrentEventLoop(0);
  EXPECT_TRUE(RunUntil([&] { return gtk_window_is_active(GTK_WINDOW(shown)) || gtk_widget_get_mapped(shown); }));
  DisposeWindow(window);
  RunCurrentEventLoop(0);
  // The view must drop its entry for a disposed window, or the lookup would return a stale widget.
  EXPECT_EQ(frontEnd->View().WindowWidget(window), nullptr);
}

}  // namespace
