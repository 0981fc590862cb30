// What assistive technologies read of the model's windows: each control's name, and which
// label names which control. A hot key field is "Hot key for Computer 1" after the caption of
// its row, labelled by the row's labels before it; a popup is named by its title, or by the
// checkbox before it on its row; checkboxes and buttons are named by their own text (GTK's
// accessible objects do that already), and every widget has the role of its kind.
#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "carbon/UserSide.h"

namespace platform::gtk {

struct AccessibleControl {
  const platform::user::ControlView* view;
  GtkWidget* widget;  // a titled popup's menu part
  GtkWidget* title;   // a titled popup's title, else null
};

// Names the controls of one window and relates the labels to what they name.
void DescribeForAccessibility(const std::vector<AccessibleControl>& controls);

}  // namespace platform::gtk
