#include "frontends/gtk/ToolboxView.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "frontends/gtk/Accessibility.h"
#include "frontends/gtk/FrameLayout.h"
#include "frontends/gtk/KeyCapture.h"
#include "frontends/gtk/WindowPlacement.h"
#include "system/Faults.h"

namespace platform::gtk {

using platform::user::ControlView;
using platform::user::WindowView;

struct ToolboxView::Shown {
  ToolboxView* view;
};

struct ToolboxView::ShownControl : Shown {
  ControlRef control;
  OSType kind;
  SInt16 titleWidth;  // a popup's
  GtkWidget* widget;
  GtkWidget* placed;  // what the window holds: the widget, or a titled popup's row of title and widget
  GtkWidget* title = nullptr;  // a titled popup's
  std::vector<std::string> items;  // a popup's, as shown
  int order = 0;  // its place among the window's controls, in the nib's order
};

struct ToolboxView::ShownWindow : Shown {
  WindowRef window;
  GtkWidget* widget;
  GtkWidget* fixed;
  bool visible = false;
  ControlRef defaultButton = nullptr, cancelButton = nullptr;
  std::map<ControlRef, std::unique_ptr<ShownControl>> controls;
  std::string arrangedFor;  // the texts the widgets were last arranged for; empty: arrange again
};

namespace {

bool Differs(const gchar* shown, const std::string& text) { return text != (shown ? shown : ""); }

int Width(const Rect& bounds) { return bounds.right - bounds.left; }
int Height(const Rect& bounds) { return bounds.bottom - bounds.top; }

// The style class of the model's windows. The nib's frames are those of the platform's
// controls: 22 pixels high for fields and buttons, 16 for a label's line. In these windows
// the widgets lose the theme's larger minimum heights and padding, so that at the desktop's
// usual text size each fits its frame; the text is the user's, and a larger one makes its
// widgets, and the window, larger (Arrange).
constexpr const char* kToolboxWindowClass = "orrendel-toolbox";
constexpr const char* kToolboxStyle = R"(
window.orrendel-toolbox entry { min-height: 0; padding: 1px 4px; }
window.orrendel-toolbox button { min-height: 0; min-width: 0; padding: 1px 6px; }
window.orrendel-toolbox checkbutton { min-height: 0; padding: 0; }
window.orrendel-toolbox checkbutton check { margin: 0 4px 0 0; }
)";

}  // namespace

ToolboxView::ToolboxView() : style(gtk_css_provider_new()) {
  gtk_css_provider_load_from_data(style, kToolboxStyle, -1, nullptr);
  if (GdkScreen* screen = gdk_screen_get_default())
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(style),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

ToolboxView::~ToolboxView() {
  for (auto& [window, shown] : windows) gtk_widget_destroy(shown->widget);
  if (GdkScreen* screen = gdk_screen_get_default())
    gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(style));
  g_object_unref(style);
}

GtkWidget* ToolboxView::WindowWidget(WindowRef window) const {
  auto found = windows.find(window);
  return found == windows.end() ? nullptr : found->second->widget;
}

GtkWidget* ToolboxView::ControlWidget(ControlRef control) const {
  for (const auto& [window, shown] : windows) {
    auto found = shown->controls.find(control);
    if (found != shown->controls.end()) return found->second->widget;
  }
  return nullptr;
}

void ToolboxView::Refresh() {
  if (refreshing) return;
  refreshing = true;
  std::set<WindowRef> present;
  for (const WindowView& view : platform::user::Windows()) {
    present.insert(view.window);
    Show(WindowFor(view), view);
  }
  for (auto it = windows.begin(); it != windows.end();) {
    if (present.count(it->first)) {
      ++it;
      continue;
    }
    gtk_widget_destroy(it->second->widget);
    it = windows.erase(it);
  }
  refreshing = false;
}

void ToolboxView::PresentFrontWindow() {
  const std::optional<WindowView> front = platform::user::FrontWindow();
  if (!front) return;
  Refresh();
  if (GtkWidget* widget = WindowWidget(front->window)) gtk_window_present(GTK_WINDOW(widget));
}

ToolboxView::ShownWindow& ToolboxView::WindowFor(const WindowView& view) {
  std::unique_ptr<ShownWindow>& shown = windows[view.window];
  if (shown) return *shown;
  shown = std::make_unique<ShownWindow>();
  shown->view = this;
  shown->window = view.window;
  shown->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The program's windows are its dialogs: of a fixed size, to be moved and closed only.
  gtk_window_set_type_hint(GTK_WINDOW(shown->widget), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_resizable(GTK_WINDOW(shown->widget), FALSE);
  g_signal_connect(shown->widget, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                     gdk_window_set_functions(gtk_widget_get_window(widget),
                                              static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
                   }),
                   nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(shown->widget), kToolboxWindowClass);
  WindowAttributes attributes = 0;
  GetWindowAttributes(view.window, &attributes);
  gtk_window_set_deletable(GTK_WINDOW(shown->widget), (attributes & kWindowCloseBoxAttribute) != 0);
  shown->fixed = gtk_fixed_new();
  gtk_widget_set_size_request(shown->fixed, Width(view.bounds), Height(view.bounds));
  g_signal_connect(shown->fixed, "focus", G_CALLBACK(OnFocusMove), shown.get());
  gtk_container_add(GTK_CONTAINER(shown->widget), shown->fixed);
  gtk_widget_show(shown->fixed);
  // Another font or scale asks for another arrangement.
  g_signal_connect(shown->widget, "style-updated", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<ShownWindow*>(data)->arrangedFor.clear();
                   }),
                   shown.get());
  g_signal_connect(shown->widget, "delete-event", G_CALLBACK(OnWindowDelete), shown.get());
  g_signal_connect(shown->widget, "key-press-event", G_CALLBACK(OnWindowKey), shown.get());
  return *shown;
}

void ToolboxView::Show(ShownWindow& shown, const WindowView& view) {
  GtkWindow* window = GTK_WINDOW(shown.widget);
  const gchar* title = gtk_window_get_title(window);
  if (!title || view.title != title) gtk_window_set_title(window, view.title.c_str());
  shown.defaultButton = view.defaultButton;
  shown.cancelButton = view.cancelButton;

  std::set<ControlRef> present;
  for (const ControlView& control : view.controls) {
    present.insert(control.control);
    ShownControl& each = ControlFor(shown, control);
    each.order = static_cast<int>(present.size());
    Show(each, control, control.control == view.focus);
  }
  for (auto it = shown.controls.begin(); it != shown.controls.end();) {
    if (present.count(it->first)) {
      ++it;
      continue;
    }
    gtk_widget_destroy(it->second->placed);
    it = shown.controls.erase(it);
  }
  // Arranged and named only when what the widgets show has changed: measuring every widget on
  // every pass of the loop would cost more than the rest of the refresh.
  std::string texts;
  for (const ControlView& control : view.controls) {
    texts += control.title + '\0' + control.text + '\0' + std::to_string(control.visible) + '\0';
    for (const std::string& item : control.items) texts += item + '\0';
  }
  if (texts != shown.arrangedFor) {
    Arrange(shown, view);
    std::vector<AccessibleControl> accessible;
    for (const ControlView& control : view.controls) {
      const ShownControl& each = *shown.controls.at(control.control);
      accessible.push_back({&control, each.widget, each.title});
    }
    DescribeForAccessibility(accessible);
    shown.arrangedFor = texts;
  }

  // The model places its windows on a main screen of its own; on the desktop a window opens
  // in the middle of the monitor the person is at, whatever its size and scale.
  if (view.visible && !shown.visible) {
    CentreOnPointersMonitor(window);
    gtk_widget_show(shown.widget);
    gtk_window_present(window);
  } else if (!view.visible && shown.visible) {
    gtk_widget_hide(shown.widget);
  }
  shown.visible = view.visible;
}

ToolboxView::ShownControl& ToolboxView::ControlFor(ShownWindow& window, const ControlView& view) {
  std::unique_ptr<ShownControl>& shown = window.controls[view.control];
  if (shown && shown->kind == view.kind && shown->titleWidth == view.titleWidth) return *shown;
  if (shown) gtk_widget_destroy(shown->placed);
  window.arrangedFor.clear();  // a new widget to place and name
  shown = std::make_unique<ShownControl>();
  shown->view = this;
  shown->control = view.control;
  shown->kind = view.kind;
  shown->titleWidth = view.titleWidth;
  switch (view.kind) {
    case kControlKindPushButton:
      shown->widget = gtk_button_new_with_label(view.title.c_str());
      g_signal_connect(shown->widget, "clicked", G_CALLBACK(OnClicked), shown.get());
      break;
    case kControlKindCheckBox:
      shown->widget = gtk_check_button_new_with_label(view.title.c_str());
      g_signal_connect(shown->widget, "toggled", G_CALLBACK(OnToggled), shown.get());
      break;
    case kControlKindPopupButton: {
      shown->widget = gtk_combo_box_text_new();
      // The item's text without the cell's own padding above and below.
      GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(shown->widget));
      for (GList* cell = cells; cell; cell = cell->next) g_object_set(cell->data, "ypad", 0, nullptr);
      g_list_free(cells);
      g_signal_connect(shown->widget, "changed", G_CALLBACK(OnChanged), shown.get());
      break;
    }
    case kControlKindEditUnicodeText:
      shown->widget = gtk_entry_new();
      gtk_entry_set_width_chars(GTK_ENTRY(shown->widget), 0);  // as wide as its frame, however narrow
      // Keys reach the program; the text is always the model's.
      gtk_editable_set_editable(GTK_EDITABLE(shown->widget), FALSE);
      g_signal_connect(shown->widget, "key-press-event", G_CALLBACK(OnFieldKey), shown.get());
      g_signal_connect(shown->widget, "notify::is-focus", G_CALLBACK(OnFieldFocus), shown.get());
      break;
    case kControlKindGroupBox:
      shown->widget = gtk_frame_new(view.title.c_str());
      break;
    default:  // static text, and any other kind shown by its text
      shown->widget = gtk_label_new(view.text.c_str());
      gtk_label_set_xalign(GTK_LABEL(shown->widget), 0);
      break;
  }
  shown->placed = shown->widget;
  if (view.titleWidth > 0) {
    // The title at the left of the popup's frame, the menu part in the rest.
    shown->placed = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    shown->title = gtk_label_new(view.title.c_str());
    gtk_label_set_xalign(GTK_LABEL(shown->title), 0);
    gtk_widget_set_size_request(shown->title, view.titleWidth, Height(view.bounds));
    gtk_widget_set_size_request(shown->widget, Width(view.bounds) - view.titleWidth, Height(view.bounds));
    gtk_box_pack_start(GTK_BOX(shown->placed), shown->title, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(shown->placed), shown->widget, FALSE, FALSE, 0);
    gtk_widget_show(shown->title);
    gtk_widget_show(shown->widget);
  }
  gtk_widget_set_size_request(shown->placed, Width(view.bounds), Height(view.bounds));
  gtk_fixed_put(GTK_FIXED(window.fixed), shown->placed, view.bounds.left, view.bounds.top);
  return *shown;
}

namespace {

// What a widget's content asks for, whatever size it was given before.
GtkRequisition NaturalSize(GtkWidget* widget) {
  GtkWidgetClass* kind = GTK_WIDGET_GET_CLASS(widget);
  int minimum = 0, width = 0, height = 0;
  kind->get_preferred_width(widget, &minimum, &width);
  kind->get_preferred_height_for_width(widget, width, &minimum, &height);
  return {width, height};
}

void Resize(GtkWidget* widget, int width, int height) {
  int shownWidth = 0, shownHeight = 0;
  gtk_widget_get_size_request(widget, &shownWidth, &shownHeight);
  if (shownWidth != width || shownHeight != height) gtk_widget_set_size_request(widget, width, height);
}

}  // namespace

// Each control gets at least its frame and at least what its text needs, the edges of the
// frames moving on by what the widgets before them grew; the window holds them all with the
// nib's margins. A titled popup's title and menu part are each a widget of their own here,
// so that the menu parts stay in line with the popups below them.
void ToolboxView::Arrange(ShownWindow& shown, const WindowView& view) {
  AxisLayout across, down;
  across.Require(0, Width(view.bounds), Width(view.bounds));
  down.Require(0, Height(view.bounds), Height(view.bounds));
  const auto require = [&](GtkWidget* widget, short left, short top, short right, short bottom) {
    const GtkRequisition natural = NaturalSize(widget);
    across.Require(left, right, std::max(right - left, natural.width));
    down.Require(top, bottom, std::max(bottom - top, natural.height));
  };
  for (const ControlView& control : view.controls) {
    const ShownControl& each = *shown.controls.at(control.control);
    const Rect& frame = control.bounds;
    const short split = static_cast<short>(frame.left + control.titleWidth);
    if (each.title) require(each.title, frame.left, frame.top, split, frame.bottom);
    require(each.widget, each.title ? split : frame.left, frame.top, frame.right, frame.bottom);
  }
  const std::map<int, int> x = across.Solve(), y = down.Solve();
  for (const ControlView& control : view.controls) {
    const ShownControl& each = *shown.controls.at(control.control);
    const Rect& frame = control.bounds;
    const int left = x.at(frame.left), top = y.at(frame.top), right = x.at(frame.right), bottom = y.at(frame.bottom);
    if (each.title) {
      const int split = x.at(frame.left + control.titleWidth);
      Resize(each.title, split - left, bottom - top);
      Resize(each.widget, right - split, bottom - top);
    }
    Resize(each.placed, right - left, bottom - top);
    int shownX = 0, shownY = 0;
    gtk_container_child_get(GTK_CONTAINER(shown.fixed), each.placed, "x", &shownX, "y", &shownY, nullptr);
    if (shownX != left || shownY != top) gtk_fixed_move(GTK_FIXED(shown.fixed), each.placed, left, top);
  }
  Resize(shown.fixed, x.at(Width(view.bounds)), y.at(Height(view.bounds)));
}

// Each setter only where the widget differs: a change queues a redraw, and a redraw is a pass of
// the loop, after which the view is shown again.
void ToolboxView::Show(ShownControl& shown, const ControlView& view, bool focused) {
  GtkWidget* widget = shown.widget;
  switch (shown.kind) {
    case kControlKindPushButton:
    case kControlKindCheckBox:
      if (Differs(gtk_button_get_label(GTK_BUTTON(widget)), view.title))
        gtk_button_set_label(GTK_BUTTON(widget), view.title.c_str());
      if (shown.kind == kControlKindCheckBox) {
        GtkToggleButton* box = GTK_TOGGLE_BUTTON(widget);
        const bool mixed = view.value == kControlCheckBoxMixedValue;
        const bool checked = view.value == kControlCheckBoxCheckedValue;
        if (gtk_toggle_button_get_inconsistent(box) != mixed) gtk_toggle_button_set_inconsistent(box, mixed);
        if (gtk_toggle_button_get_active(box) != checked) gtk_toggle_button_set_active(box, checked);
      }
      break;
    case kControlKindPopupButton:
      if (shown.title && Differs(gtk_label_get_text(GTK_LABEL(shown.title)), view.title))
        gtk_label_set_text(GTK_LABEL(shown.title), view.title.c_str());
      if (shown.items != view.items) {
        gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(widget));
        for (const std::string& item : view.items) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(widget), item.c_str());
        shown.items = view.items;
      }
      if (gtk_combo_box_get_active(GTK_COMBO_BOX(widget)) != view.value - 1)
        gtk_combo_box_set_active(GTK_COMBO_BOX(widget), view.value - 1);
      break;
    case kControlKindEditUnicodeText:
      if (Differs(gtk_entry_get_text(GTK_ENTRY(widget)), view.text)) gtk_entry_set_text(GTK_ENTRY(widget), view.text.c_str());
      if (focused && !gtk_widget_is_focus(widget)) gtk_widget_grab_focus(widget);
      break;
    case kControlKindGroupBox:
      if (Differs(gtk_frame_get_label(GTK_FRAME(widget)), view.title))
        gtk_frame_set_label(GTK_FRAME(widget), view.title.empty() ? nullptr : view.title.c_str());
      break;
    default:
      if (Differs(gtk_label_get_text(GTK_LABEL(widget)), view.text)) gtk_label_set_text(GTK_LABEL(widget), view.text.c_str());
      break;
  }
  // A titled popup's title goes, and greys, with it.
  const bool sensitive = view.enabled && view.active;
  if (gtk_widget_get_sensitive(shown.placed) != sensitive) gtk_widget_set_sensitive(shown.placed, sensitive);
  if (gtk_widget_get_visible(shown.placed) != view.visible) gtk_widget_set_visible(shown.placed, view.visible);
}

void ToolboxView::Acted() { Refresh(); }

// Tab and Shift+Tab move through the controls in the nib's order (the order they were made
// in), not in GTK's order of their places; past the last, the first comes again.
gboolean ToolboxView::OnFocusMove(GtkWidget* fixed, GtkDirectionType direction, gpointer data) {
  if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
  auto* shown = static_cast<ShownWindow*>(data);
  std::vector<ShownControl*> order;
  for (auto& [control, each] : shown->controls) order.push_back(each.get());
  std::sort(order.begin(), order.end(), [](const ShownControl* a, const ShownControl* b) { return a->order < b->order; });
  if (direction == GTK_DIR_TAB_BACKWARD) std::reverse(order.begin(), order.end());
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(gtk_widget_get_toplevel(fixed)));
  auto next = order.begin();
  if (focus && gtk_widget_is_ancestor(focus, fixed)) {
    auto current = std::find_if(order.begin(), order.end(), [focus](const ShownControl* each) {
      return focus == each->widget || gtk_widget_is_ancestor(focus, each->widget);
    });
    next = current == order.end() ? order.end() : current + 1;
  }
  // Past the last, from the first again; the fixed's own order of places never takes over.
  for (size_t tried = 0; tried < order.size(); ++tried, ++next) {
    if (next == order.end()) next = order.begin();
    GtkWidget* widget = (*next)->widget;
    if (gtk_widget_is_drawable(widget) && gtk_widget_is_sensitive(widget) && gtk_widget_child_focus(widget, direction))
      return TRUE;
  }
  return FALSE;
}

gboolean ToolboxView::OnWindowDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* shown = static_cast<ShownWindow*>(data);
  platform::user::ClickCloseBox(shown->window);
  shown->view->Acted();
  return TRUE;  // the model decides whether the window goes
}

// Return and Escape press the default and cancel buttons, as in any dialog of the desktop,
// also from a hot key field, which takes every other key (the keypad's Enter among them): the
// window opens with the focus in a field, and is confirmed or left from the keyboard alone.
gboolean ToolboxView::OnWindowKey(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* shown = static_cast<ShownWindow*>(data);
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(widget));
  const bool inField = focus && GTK_IS_ENTRY(focus);
  ControlRef button = nullptr;
  if (event->keyval == GDK_KEY_Return || (event->keyval == GDK_KEY_KP_Enter && !inField)) button = shown->defaultButton;
  if (event->keyval == GDK_KEY_Escape) button = shown->cancelButton;
  if (!button) return FALSE;
  platform::user::ClickControl(button);
  shown->view->Acted();
  return TRUE;
}

void ToolboxView::OnClicked(GtkButton*, gpointer data) {
  auto* shown = static_cast<ShownControl*>(data);
  if (shown->view->refreshing) return;
  platform::user::ClickControl(shown->control);
  shown->view->Acted();
}

void ToolboxView::OnToggled(GtkToggleButton*, gpointer data) {
  auto* shown = static_cast<ShownControl*>(data);
  if (shown->view->refreshing) return;
  platform::user::ClickControl(shown->control);
  shown->view->Acted();
}

void ToolboxView::OnChanged(GtkComboBox* combo, gpointer data) {
  auto* shown = static_cast<ShownControl*>(data);
  if (shown->view->refreshing) return;
  const int active = gtk_combo_box_get_active(combo);
  if (active >= 0) platform::user::ChoosePopupItem(shown->control, static_cast<MenuItemIndex>(active + 1));
  shown->view->Acted();
}

// A key in a field is the raw key press of the platform: its virtual key code and the
// character it types with the layout and Shift. Keys without a code (modifiers alone, media
// keys) do nothing.
gboolean ToolboxView::OnFieldKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* shown = static_cast<ShownControl*>(data);
  // Tab is a key a field takes; Ctrl+Tab moves on, as out of any control that takes Tab.
  const bool tab = event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab;
  if (tab && (event->state & GDK_CONTROL_MASK)) return FALSE;
  const std::optional<CapturedKey> key = CaptureKey(*event);
  if (!key) return TRUE;
  platform::user::PressKey(key->keyCode, key->modifiers, key->character);
  shown->view->Acted();
  return TRUE;
}

// The person put the focus in the field (the window's focus widget, whether or not the
// window is active now).
void ToolboxView::OnFieldFocus(GtkWidget* widget, GParamSpec*, gpointer data) {
  auto* shown = static_cast<ShownControl*>(data);
  if (shown->view->refreshing || !gtk_widget_is_focus(widget)) return;
  const platform::faults::InternalUse internal;  // the person's doing, as a click in the field is
  SetKeyboardFocus(GetControlOwner(shown->control), shown->control, kControlEditTextPart);
}

}  // namespace platform::gtk
