// What labels a control in a window as a person reads it: the static text just left of it on
// its row.
#pragma once

#include <string>

#include "carbon/Controls.h"
#include "carbon/UserSide.h"

// The static text nearest left of the control on its row, or "" when there is none.
inline std::string LabelBefore(const platform::user::WindowView& window, const platform::user::ControlView& control) {
  std::string label;
  short nearest = -1;
  for (const platform::user::ControlView& each : window.controls) {
    const bool sameRow = each.bounds.top < control.bounds.bottom && each.bounds.bottom > control.bounds.top;
    if (each.kind != kControlKindStaticText || !sameRow || each.bounds.right > control.bounds.left) continue;
    if (each.bounds.right > nearest) {
      nearest = each.bounds.right;
      label = each.text;
    }
  }
  return label;
}
