/*
 * Puts each port's hot key state into the tooltip and accessible description of its field. A
 * change of the hot keys only sets a flag through the observer; the next Refresh reads the states,
 * finds the widgets through the view and writes the texts that differ from those in told.
 */
#include "frontends/gtk/HotKeyFields.h"

#include <memory>

#include "carbon/Controls.h"
#include "carbon/HotKeys.h"
#include "control/Control.h"
#include "system/Faults.h"

namespace platform::gtk {
namespace {

// The settings window's hot key fields, 'HOTG' 2 to 5, are ports 1 to 4.
constexpr OSType kFieldSignature = 'HOTG';
constexpr SInt32 kFirstField = 2;
constexpr unsigned kPorts = 4;

}  // namespace

HotKeyFields::HotKeyFields() : self(std::make_shared<HotKeyFields*>(this)) {
  std::weak_ptr<HotKeyFields*> weak = self;
  platform::carbon::OnHotKeysChange([weak] {
    if (auto fields = weak.lock()) (*fields)->changed = true;
  });
}

void HotKeyFields::Refresh(const ToolboxView& view) {
  // While no field has been found the search runs on every call, so fields shown later still get
  // their texts.
  if (!changed && anyField) return;
  const std::vector<platform::control::PortHotKeyState> states = platform::control::PortHotKeyStates();
  // Finding the fields is the front end's own work, not the program's.
  const platform::faults::InternalUse internal;
  bool found = false;
  for (const platform::user::WindowView& window : platform::user::Windows()) {
    for (unsigned port = 1; port <= kPorts; ++port) {
      const ControlID id{kFieldSignature, kFirstField + static_cast<SInt32>(port) - 1};
      ControlRef field = nullptr;
      if (GetControlByID(window.window, &id, &field) != noErr) continue;
      GtkWidget* widget = view.ControlWidget(field);
      if (widget == nullptr) continue;
      found = true;
      std::string text;
      for (const platform::control::PortHotKeyState& state : states)
        if (state.port == port) text = platform::control::DescribeHotKey(state);
      // A widget new to the map is written even when its text is empty, a known one only when its
      // text differs.
      auto [at, first] = told.try_emplace(widget, text);
      if (!first && at->second == text) continue;
      at->second = text;
      gtk_widget_set_tooltip_text(widget, text.empty() ? nullptr : text.c_str());
      atk_object_set_description(gtk_widget_get_accessible(widget), text.c_str());
    }
  }
  anyField = found;
  changed = false;
}

}  // namespace platform::gtk
