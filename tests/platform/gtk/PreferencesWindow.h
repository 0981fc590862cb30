// The settings window of the built bundle's main nib, made for a test (hidden, as the nib has it),
// with every control shown: the line the program shows after a failed save is placed too.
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
  const ControlID notSaved{'HOTG', 6};
  ControlRef line = nullptr;
  ASSERT_EQ(GetControlByID(*window, &notSaved, &line), noErr);
  ShowControl(line);
}
