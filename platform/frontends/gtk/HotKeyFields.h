// The settings window's hot key fields say what became of their port's hot key: each field's
// tooltip and accessible description carry the state, in the person's language ("Ctrl+Alt+2
// (not working: another program holds it)"), so that a key that does not work is never shown
// as if it did.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>

#include "frontends/gtk/ToolboxView.h"

namespace platform::gtk {

class HotKeyFields {
 public:
  HotKeyFields();  // follows the hot keys' changes from now on
  HotKeyFields(const HotKeyFields&) = delete;
  HotKeyFields& operator=(const HotKeyFields&) = delete;

  // After the view's refresh: the fields the view shows get their port's state, once per
  // change of the hot keys and once per new widget.
  void Refresh(const ToolboxView& view);

 private:
  bool changed = true;
  bool anyField = false;  // the view has shown the fields since the last change
  std::map<GtkWidget*, std::string> told;  // the text each field carries
  // Lives as long as this: the hot keys' observer, which stays, finds it gone afterwards.
  std::shared_ptr<HotKeyFields*> self;
};

}  // namespace platform::gtk
