// The toolbox's windows and controls shown in GTK: every window of the model is a GtkWindow,
// every control a GTK widget of its kind at its place in the window, showing what the person
// sees of it (platform::user's read-outs). What the person does with a widget goes back
// through the user side as the same action on the control; the widgets then show the model's
// answer, never their own idea of it.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>

#include "carbon/UserSide.h"

namespace platform::gtk {

class ToolboxView {
 public:
  ToolboxView();
  ~ToolboxView();
  ToolboxView(const ToolboxView&) = delete;
  ToolboxView& operator=(const ToolboxView&) = delete;

  // Brings every window and widget in line with the model: new windows and controls get
  // their widgets, gone ones lose them.
  void Refresh();
  // Presents the model's front window, when one is shown: the process came to the front.
  void PresentFrontWindow();

  GtkWidget* WindowWidget(WindowRef window) const;  // null when the window has none
  GtkWidget* ControlWidget(ControlRef control) const;  // a titled popup's is its menu part

 private:
  struct Shown;
  struct ShownControl;
  struct ShownWindow;

  ShownWindow& WindowFor(const platform::user::WindowView& view);
  ShownControl& ControlFor(ShownWindow& window, const platform::user::ControlView& view);
  void Show(ShownWindow& window, const platform::user::WindowView& view);
  void Show(ShownControl& control, const platform::user::ControlView& view, bool focused);
  void Arrange(ShownWindow& window, const platform::user::WindowView& view);

  static gboolean OnWindowDelete(GtkWidget*, GdkEvent*, gpointer shown);
  static gboolean OnWindowKey(GtkWidget*, GdkEventKey* event, gpointer shown);
  static void OnClicked(GtkButton*, gpointer shown);
  static void OnToggled(GtkToggleButton*, gpointer shown);
  static void OnChanged(GtkComboBox*, gpointer shown);
  static gboolean OnFieldKey(GtkWidget*, GdkEventKey* event, gpointer shown);
  static void OnFieldFocus(GtkWidget* widget, GParamSpec*, gpointer shown);
  static gboolean OnFocusMove(GtkWidget* fixed, GtkDirectionType direction, gpointer shown);

  // After an action handed back: the model's answer shows.
  void Acted();

  GtkCssProvider* style;  // the widgets' sizes in the model's windows
  std::map<WindowRef, std::unique_ptr<ShownWindow>> windows;
  bool refreshing = false;  // widget changes made here are not the person's
};

}  // namespace platform::gtk
