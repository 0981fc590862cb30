/*
 * Checks the view that shows the model's windows and controls as GTK widgets. In one direction a
 * test changes the model through Toolbox calls, calls Refresh and reads the widgets. In the other
 * it clicks, chooses or presses keys on the widgets and reads the model, or the log that Record
 * fills from the events reaching the window. Most tests run on X11 alone; those about keys and
 * showing the window run on X11 and on Wayland, through a derived fixture that passes its
 * parameter to Prepare.
 */
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <X11/keysym.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../framework/FourCharCode.h"
#include "PreferencesWindow.h"
#include "WestonServer.h"
#include "XvfbServer.h"
#include "carbon/Controls.h"
#include "carbon/Menus.h"
#include "carbon/Nibs.h"
#include "carbon/Windows.h"
#include "corefoundation/CFBundle.h"
#include "corefoundation/CFString.h"
#include "frontends/gtk/ToolboxView.h"

namespace {

enum class Backend { kX11, kWayland };

// The settings window of the bundle's main nib, shown through the view on a display server of
// the test's own (Xvfb, or a headless weston); what reaches the window's handlers is logged.
class ToolboxViewTest : public testing::Test {
 protected:
  void SetUp() override { Prepare(Backend::kX11); }

  // Kept apart from SetUp so that the derived fixture can choose the backend. Only the server
  // asked for is started; the other pointer stays null.
  void Prepare(Backend backend) {
    if (backend == Backend::kX11) {
      START_XVFB_IN_FIXTURE(server);
    } else {
      START_WESTON_IN_FIXTURE(weston);
    }
    // Has to come before gtk_init_check, which opens the display. Without it GTK could pick
    // another backend that it finds in the environment.
    gdk_set_allowed_backends(backend == Backend::kX11 ? "x11" : "wayland");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    view = std::make_unique<platform::gtk::ToolboxView>();

    LoadPreferencesWindow(&window);
    // A fatal failure inside LoadPreferencesWindow ends only that function, so it is checked here
    // before the window is used.
    if (HasFatalFailure()) return;
    const EventTypeSpec types[] = {{kEventClassCommand, kEventCommandProcess},
                                   {kEventClassControl, kEventControlHit},
                                   {kEventClassWindow, kEventWindowClose},
                                   {kEventClassKeyboard, kEventRawKeyDown}};
    // Control events that a control leaves unhandled go on to its window, so this one handler sees
    // the hits of all the controls in it.
    InstallEventHandler(GetWindowEventTarget(window), Record, 4, types, this, nullptr);
  }

  void TearDown() override {
    // The view goes before the window it shows, and both before the display server, which is a
    // member. A test that has disposed of the window itself must set it to null, or it would be
    // disposed of twice here.
    view.reset();
    if (window) DisposeWindow(window);
  }

  static OSStatus Record(EventHandlerCallRef, EventRef event, void* data) {
    auto* test = static_cast<ToolboxViewTest*>(data);
    // An entry is the event's class and kind, with the command's code after it if there is one. A
    // press of OK gives "cntl/1" and then "cmds/1 ok  ", whose two spaces belong to the
    // four-character code.
    std::string entry = Code(GetEventClass(event)) + "/" + std::to_string(GetEventKind(event));
    if (GetEventClass(event) == kEventClassCommand) {
      HICommandExtended command{};
      GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command);
      entry += " " + Code(command.commandID);
    }
    if (GetEventClass(event) == kEventClassKeyboard) {
      UInt32 keyCode = 0;
      char character = 0;
      GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof keyCode, nullptr, &keyCode);
      GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &character);
      entry += " " + std::to_string(keyCode) + " " + std::to_string(character);
      return noErr;  // a capturing field takes the key
    }
    test->log.push_back(entry);
    // Saying the event is not handled lets the standard handlers still act on it; the close test
    // needs this for the window to be disposed of.
    return eventNotHandledErr;
  }

  ControlRef Find(OSType signature, SInt32 id) {
    ControlID controlID{signature, id};
    ControlRef control = nullptr;
    // An ASSERT cannot be used in a function that returns a value. After a failed lookup the
    // caller gets the null control.
    EXPECT_EQ(GetControlByID(window, &controlID, &control), noErr);
    return control;
  }
  GtkWidget* Widget(OSType signature, SInt32 id) { return view->ControlWidget(Find(signature, id)); }
  // Finds a control by its title in the user side's view of the window, not by signature and id.
  // Null when no control has that title.
  GtkWidget* Button(const char* title) {
    const std::optional<platform::user::WindowView> shown = platform::user::WindowTitled("Orrendel Preferences");
    for (const auto& control : shown->controls)
      if (control.title == title) return view->ControlWidget(control.control);
    return nullptr;
  }

  // A titled popup's title, beside its menu part in the row they share; null for an untitled one.
  static GtkWidget* TitleOf(GtkWidget* popup) {
    GtkWidget* row = gtk_widget_get_parent(popup);
    // An untitled popup is not put in a box, so a parent of another type already means that there
    // is no title.
    if (!GTK_IS_BOX(row)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(row));
    // The title is the row's first child, before the menu part.
    GtkWidget* title = GTK_IS_LABEL(children->data) ? GTK_WIDGET(children->data) : nullptr;
    g_list_free(children);
    return title;
  }

  // Where a widget is in its window's content, in the window's coordinates.
  static Rect Placed(GtkWidget* widget, GtkWidget* content) {
    // Both allocations are measured from the same origin, so their difference is the place in the
    // content: a widget at 30, 50 in content that starts at 10, 20 has left 20 and top 30. Rect
    // takes top, left, bottom, right.
    GtkAllocation at{}, origin{};
    gtk_widget_get_allocation(widget, &at);
    gtk_widget_get_allocation(content, &origin);
    return Rect{static_cast<short>(at.y - origin.y), static_cast<short>(at.x - origin.x),
                static_cast<short>(at.y - origin.y + at.height), static_cast<short>(at.x - origin.x + at.width)};
  }

  // A key press as the display's keyboard makes it, from the key that types the keysym there.
  void Key(GtkWidget* widget, KeySym keysym, guint state = 0) {
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // Asks the display's own keymap, since the hardware code for a keysym depends on the display.
    // The first key found is used.
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                      static_cast<guint>(keysym), &keys, &count);
    ASSERT_GT(count, 0) << "no key types " << keysym;
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // The event owns a reference to its window and gdk_event_free drops it, so one is taken here.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    event->key.keyval = static_cast<guint>(keysym);
    event->key.state = state;
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    // The array is the caller's to free, but only once the hardware code has been read from it.
    g_free(keys);
    gtk_widget_event(widget, event);
    gdk_event_free(event);
  }

  // Members are destroyed in reverse order, so the view would go before either server even without
  // TearDown.
  std::unique_ptr<XvfbServer> server;
  std::unique_ptr<WestonServer> weston;
  std::unique_ptr<platform::gtk::ToolboxView> view;
  WindowRef window = nullptr;
  std::vector<std::string> log;
};

// A control and the exact GTK type name its widget should have.
struct WidgetCase {
  OSType signature;
  SInt32 id;
  const char* gtkType;
};

TEST_F(ToolboxViewTest, EveryControlIsAWidgetOfItsKindAtItsPlace) {
  // Refreshed before the window is shown: the widget has to exist already, only hidden. The same
  // widget is then shown and hidden again, not made anew.
  view->Refresh();
  GtkWidget* shown = view->WindowWidget(window);
  ASSERT_NE(shown, nullptr);
  EXPECT_FALSE(gtk_widget_get_visible(shown)) << "hidden as the model's window is";

  ShowWindow(window);
  view->Refresh();
  EXPECT_TRUE(gtk_widget_get_visible(shown));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(shown)), "Orrendel Preferences");
  for (const WidgetCase& expected : {WidgetCase{'HOTG', 2, "GtkEntry"}, WidgetCase{'OPTG', 10, "GtkFrame"},
                                     WidgetCase{'OPTG', 11, "GtkCheckButton"}, WidgetCase{'OPTG', 13, "GtkComboBoxText"}}) {
    SCOPED_TRACE(Code(expected.signature) + " " + std::to_string(expected.id));
    GtkWidget* widget = Widget(expected.signature, expected.id);
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(widget), expected.gtkType);
    Rect bounds{};
    GetControlBounds(Find(expected.signature, expected.id), &bounds);
    int x = -1, y = -1;
    // The place is read from the parent's child properties, which hold it before any layout has
    // run.
    gtk_container_child_get(GTK_CONTAINER(gtk_widget_get_parent(widget)), widget, "x", &x, "y", &y, nullptr);
    EXPECT_GE(x, bounds.left) << "moved on only by what grew before it";
    EXPECT_GE(y, bounds.top);
  }
  ASSERT_NE(Button("OK"), nullptr);
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(Button("OK")), "GtkButton");
  EXPECT_STREQ(gtk_frame_get_label(GTK_FRAME(Widget('OPTG', 10))), "Switch Options");
  GtkTreeModel* items = gtk_combo_box_get_model(GTK_COMBO_BOX(Widget('OPTG', 18)));
  // With a null parent this counts the top-level rows, one for each item of the popup's menu.
  EXPECT_EQ(gtk_tree_model_iter_n_children(items, nullptr), 20);

  HideWindow(window);
  view->Refresh();
  EXPECT_FALSE(gtk_widget_get_visible(shown));
  // Here the model's window goes first, and the next Refresh has to cope with that. The pointer is
  // cleared for TearDown's sake.
  DisposeWindow(window);
  window = nullptr;
  view->Refresh();
  EXPECT_TRUE(platform::user::Windows().empty());
}

// The nib's frames are each widget's least size: a widget whose text needs more gets more, and
// moves on what comes after it; a titled popup's menu part stays in line with the port popups.
TEST_F(ToolboxViewTest, EveryWidgetGetsAtLeastItsFrameAndTitledPopupsStayInLine) {
  ShowWindow(window);
  view->Refresh();
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(view->WindowWidget(window)));
  // Allocations mean nothing until the window is mapped and laid out. Each pass blocks until there
  // is an event, and the bound limits the number of passes, not the time. What is still pending is
  // then run before anything is measured.
  for (int pass = 0; pass < 1000 && !gtk_widget_get_mapped(content); ++pass) g_main_context_iteration(nullptr, TRUE);
  while (g_main_context_iteration(nullptr, FALSE)) continue;
  ASSERT_TRUE(gtk_widget_get_mapped(content));
  int titled = 0;
  const std::optional<platform::user::WindowView> shown = platform::user::WindowTitled("Orrendel Preferences");
  ASSERT_TRUE(shown.has_value());
  for (const platform::user::ControlView& control : shown->controls) {
    SCOPED_TRACE(control.title + control.text + " " + std::to_string(control.id.id));
    GtkWidget* widget = view->ControlWidget(control.control);
    ASSERT_NE(widget, nullptr);
    // A titled popup's bounds cover the title and the menu part, but its widget is the menu part
    // alone. With bounds from 20 to 220 and a title width of 100, the widget has to start at 120
    // or later and be at least 100 wide.
    Rect menuPart = control.bounds;
    menuPart.left = static_cast<short>(menuPart.left + control.titleWidth);
    const Rect placed = Placed(widget, content);
    EXPECT_GE(placed.left, menuPart.left);
    EXPECT_GE(placed.top, menuPart.top);
    EXPECT_GE(placed.right - placed.left, menuPart.right - menuPart.left);
    EXPECT_GE(placed.bottom - placed.top, menuPart.bottom - menuPart.top);
    // What follows concerns only popups with a title; for other controls the width is 0 and the
    // bounds are the widget's own.
    if (control.titleWidth == 0) continue;
    ++titled;
    GtkWidget* title = TitleOf(widget);
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(title)), control.title.c_str());
    const Rect titlePart = Placed(title, content);
    EXPECT_GE(titlePart.right - titlePart.left, control.titleWidth);
    // Title and menu part share a top and a bottom and meet without a gap.
    EXPECT_EQ(titlePart.top, placed.top);
    EXPECT_EQ(titlePart.right, placed.left);
    EXPECT_EQ(titlePart.bottom, placed.bottom);
    EXPECT_EQ(placed.left, Placed(Widget('OPTG', 13), content).left) << "in line with the port popups";
  }
  // Without the count, a model that reported no title widths would skip the checks above and still
  // pass.
  EXPECT_EQ(titled, 2) << "the period and trigger key popups";
}

TEST_F(ToolboxViewTest, ATitledPopupsTitleHidesAndGreysWithIt) {
  ShowWindow(window);
  view->Refresh();
  GtkWidget* trigger = Widget('OPTG', 20);
  GtkWidget* title = TitleOf(trigger);
  ASSERT_NE(title, nullptr);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(title)), "Switch trigger key:");
  EXPECT_TRUE(gtk_widget_is_visible(title));
  EXPECT_EQ(TitleOf(Widget('OPTG', 13)), nullptr) << "a port popup's label is its checkbox";

  DeactivateControl(Find('OPTG', 20));
  view->Refresh();
  // These calls take the widget's ancestors into account, so it does not matter whether the view
  // greys or hides the label itself or the row around it.
  EXPECT_FALSE(gtk_widget_is_sensitive(title));
  EXPECT_FALSE(gtk_widget_is_sensitive(trigger));
  HideControl(Find('OPTG', 20));
  view->Refresh();
  EXPECT_FALSE(gtk_widget_is_visible(title));
  EXPECT_FALSE(gtk_widget_is_visible(trigger));

  ActivateControl(Find('OPTG', 20));
  ShowControl(Find('OPTG', 20));
  // The variable title still holds the label found at the start, so the new text must appear in
  // that same widget.
  SetControlTitleWithCFString(Find('OPTG', 20), CFSTR("Trigger key:"));
  view->Refresh();
  EXPECT_TRUE(gtk_widget_is_visible(title));
  EXPECT_TRUE(gtk_widget_is_sensitive(title));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(title)), "Trigger key:");
}

TEST_F(ToolboxViewTest, WidgetsFollowTheModel) {
  ShowWindow(window);
  HideControl(Find('OPTG', 11));
  DeactivateControl(Find('OPTG', 13));
  SetControl32BitValue(Find('OPTG', 12), 1);
  // Popup values count from 1 and combo box rows from 0, so the value 3 is row 2 below.
  SetControl32BitValue(Find('OPTG', 15), 3);
  // The 2 is the length of "F5" in bytes, without its terminator.
  SetControlData(Find('HOTG', 3), kControlEntireControl, kControlEditTextTextTag, 2, "F5");
  view->Refresh();
  EXPECT_FALSE(gtk_widget_get_visible(Widget('OPTG', 11)));
  EXPECT_FALSE(gtk_widget_get_sensitive(Widget('OPTG', 13)));
  EXPECT_TRUE(gtk_widget_get_sensitive(Widget('OPTG', 15)));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Widget('OPTG', 12))));
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(Widget('OPTG', 15))), 2);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(Widget('HOTG', 3))), "F5");

  // Disables the group and not the controls in it: 12 and 15 are greyed through it, while HOTG 2
  // lies outside and stays usable.
  DisableControl(Find('OPTG', 10));
  MenuRef menu = nullptr;
  // This is the popup's own menu, changed in place. The next Refresh has to find the new items, as
  // nothing here tells the view of them.
  GetControlData(Find('OPTG', 15), kControlEntireControl, kControlPopupButtonMenuRefTag, sizeof menu, &menu, nullptr);
  DeleteMenuItems(menu, 1, CountMenuItems(menu));
  AppendMenuItemTextWithCFString(menu, CFSTR("1"), 0, 0, nullptr);
  AppendMenuItemTextWithCFString(menu, CFSTR("2"), 0, 0, nullptr);
  view->Refresh();
  // Unlike gtk_widget_is_sensitive, this reads the widget's own flag, so the view must have set it
  // on each widget in the group.
  EXPECT_FALSE(gtk_widget_get_sensitive(Widget('OPTG', 15))) << "inside the disabled group";
  EXPECT_FALSE(gtk_widget_get_sensitive(Widget('OPTG', 12)));
  EXPECT_TRUE(gtk_widget_get_sensitive(Widget('HOTG', 2)));
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_combo_box_get_model(GTK_COMBO_BOX(Widget('OPTG', 15))), nullptr), 2);
  // GTK also emits its toggled and changed signals when code sets a widget, so the view has to
  // keep those from going back as a person's hits.
  EXPECT_TRUE(log.empty()) << "showing the model sends nothing";
}

TEST_F(ToolboxViewTest, ClicksChoicesAndTheCloseBoxGoBackThroughTheUserSide) {
  ShowWindow(window);
  view->Refresh();
  gtk_button_clicked(GTK_BUTTON(Widget('OPTG', 11)));
  EXPECT_EQ(GetControl32BitValue(Find('OPTG', 11)), 1) << "the model's checkbox toggled";
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Widget('OPTG', 11))));
  // Row 3 of the combo box is value 4 in the model.
  gtk_combo_box_set_active(GTK_COMBO_BOX(Widget('OPTG', 18)), 3);
  EXPECT_EQ(GetControl32BitValue(Find('OPTG', 18)), 4);
  gtk_button_clicked(GTK_BUTTON(Button("OK")));
  gtk_button_clicked(GTK_BUTTON(Button("Cancel")));

  DeactivateControl(Find('OPTG', 11));
  view->Refresh();
  // Neither the model's value nor the check mark on the widget may change, and the log below gets
  // no entry for this click.
  gtk_button_clicked(GTK_BUTTON(Widget('OPTG', 11)));
  EXPECT_EQ(GetControl32BitValue(Find('OPTG', 11)), 1) << "an inactive control does not respond";
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(Widget('OPTG', 11))));

  // GTK only queues the close, so the loop after it has to run before the log is read.
  gtk_window_close(GTK_WINDOW(view->WindowWidget(window)));  // as the window manager's close button
  while (g_main_context_iteration(nullptr, FALSE)) continue;
  // In order: the checkbox, the popup, OK with its command, Cancel with its command, then the
  // window's close.
  EXPECT_EQ(log, (std::vector<std::string>{"cntl/1", "cntl/1", "cntl/1", "cmds/1 ok  ", "cntl/1", "cmds/1 not!",
                                           "wind/72"}));
  EXPECT_TRUE(platform::user::Windows().empty()) << "the standard handler disposed of the window";
  EXPECT_EQ(view->WindowWidget(window), nullptr);
  window = nullptr;
}

// Keys and the settings window on either of GTK's backends.
class ToolboxViewOnBackend : public ToolboxViewTest, public testing::WithParamInterface<Backend> {
 protected:
  // Takes the place of the base SetUp and does not call it, so only the parameter's server is
  // started.
  void SetUp() override { Prepare(GetParam()); }
};

TEST_P(ToolboxViewOnBackend, KeysInAFieldAreRawKeyPressesWithTheTypedCharacter) {
  std::vector<std::string> keys;
  const EventTypeSpec rawKey[] = {{kEventClassKeyboard, kEventRawKeyDown}};
  // Installed on the field itself, so it gets a key before the window's handler does. Its noErr
  // ends the event there, as a field that captures keys would.
  InstallEventHandler(
      GetControlEventTarget(Find('HOTG', 3)),
      [](EventHandlerCallRef, EventRef event, void* data) {
        UInt32 keyCode = 0;
        char character = 0;
        GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof keyCode, nullptr, &keyCode);
        GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &character);
        static_cast<std::vector<std::string>*>(data)->push_back(std::to_string(keyCode) + " " +
                                                               std::to_string(character));
        return OSStatus{noErr};
      },
      1, rawKey, &keys, nullptr);
  ShowWindow(window);
  view->Refresh();
  GtkWidget* field = Widget('HOTG', 3);
  // The focus is set on the GTK side only; the model's focus has to follow for the check below.
  gtk_widget_grab_focus(field);
  ControlRef focus = nullptr;
  GetKeyboardFocus(window, &focus);
  EXPECT_EQ(focus, Find('HOTG', 3)) << "the person put the focus there";

  // Each key reaches the window first, as the display server delivers it.
  GtkWidget* shown = view->WindowWidget(window);
  // Each entry is the key code and then the character: Shift with A gives "0 65", where 65 is the
  // capital letter, and the 2 key gives "19 50". Six keys are pressed and five entries expected,
  // because a modifier pressed by itself is no key for the field.
  Key(shown, XK_F5);
  Key(shown, XK_A, GDK_SHIFT_MASK);
  Key(shown, XK_2);
  Key(shown, XK_KP_Enter);
  Key(shown, XK_Tab);
  Key(shown, XK_Shift_L, GDK_SHIFT_MASK);
  EXPECT_EQ(keys, (std::vector<std::string>{"96 16", "0 65", "19 50", "76 3", "48 9"}));
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(field)), "") << "the field shows only what the model has";
  EXPECT_TRUE(log.empty()) << "the keypad's Enter and Tab in a field are the field's";

  // Return and Escape press OK and Cancel from the field, with or without a modifier held.
  Key(shown, XK_Return);
  Key(shown, XK_Escape);
  // Control and Alt held together must not stop Return from pressing OK, so the three presses give
  // six log entries.
  Key(shown, XK_Return, GDK_CONTROL_MASK | GDK_MOD1_MASK);
  EXPECT_EQ(keys.size(), 5u) << "neither is the field's key";
  EXPECT_EQ(log, (std::vector<std::string>{"cntl/1", "cmds/1 ok  ", "cntl/1", "cmds/1 not!", "cntl/1", "cmds/1 ok  "}));
}

TEST_P(ToolboxViewOnBackend, TheWindowShowsAndReturnAndEscapePressTheDefaultAndCancelButtons) {
  ShowWindow(window);
  view->Refresh();
  GtkWidget* shown = view->WindowWidget(window);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(gtk_widget_get_mapped(shown));
  // With the focus on OK, GTK has its own way of pressing the button on Return. The log must show
  // one press, not two.
  gtk_window_set_focus(GTK_WINDOW(shown), Button("OK"));
  Key(shown, XK_Return);
  Key(shown, XK_Escape);
  EXPECT_EQ(log, (std::vector<std::string>{"cntl/1", "cmds/1 ok  ", "cntl/1", "cmds/1 not!"}));
}

// The function gives each backend's part of the test name, which googletest allows to hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, ToolboxViewOnBackend, testing::Values(Backend::kX11, Backend::kWayland),
                         [](const testing::TestParamInfo<Backend>& info) {
                           return std::string(info.param == Backend::kX11 ? "X11" : "Wayland");
                         });

}  // namespace
