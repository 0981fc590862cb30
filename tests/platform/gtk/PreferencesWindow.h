// The settings window of the built bundle's main nib, made for a test (hidden, as the nib has it),
// with every control shown: the lines the program shows after a failed save and for a key
// another computer has are placed too.
#pragma once

#include <gtest/gtest.h>

#include "carbon/Controls.h"
#include "carbon/Nibs.h"
#include "carbon/Windows.h"
#include "corefoundation/CFBundle.h"
#include "corefoundation/CFString.h"

inline void LoadPreferencesWindow(WindowRef* window) {
  platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
  IBNibRef nib = nullptr;
  ASSERT_EQ(CreateNibReference(CFSTR("main"), &nib), noErr);
  ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("Preferences"), window), noErr);
  DisposeNibReference(nib);
  for (const ControlID& shown : {ControlID{'HOTG', 6}, ControlID{'HOTG', 7}}) {
    ControlRef line = nullptr;
    ASSERT_EQ(GetControlByID(*window, &shown, &line), noErr);
    ShowControl(line);
  }
}
