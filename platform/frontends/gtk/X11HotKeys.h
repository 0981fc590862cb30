// Global hot keys on an X display: each registered combination is a passive key grab on the
// root window, so its press reaches this process from any application.
#pragma once

#include <X11/Xlib.h>

#include <functional>
#include <set>
#include <vector>

#include "carbon/HotKeys.h"
#include "frontends/gtk/X11Keyboard.h"

namespace platform::x11 {

class HotKeyGrabs final : public platform::carbon::HotKeyGrabs {
 public:
  // Grabs on the display's root window; the display stays open while the grabs live.
  explicit HotKeyGrabs(Display* display);
  ~HotKeyGrabs() override;  // releases every grab it holds
  // Releases every grab it holds, giving the server back what they took.
  void ReleaseAll();
  HotKeyGrabs(const HotKeyGrabs&) = delete;
  HotKeyGrabs& operator=(const HotKeyGrabs&) = delete;

  // The key with the modifiers, also with Caps Lock and Num Lock on, since those change the
  // X state. BadAccess (another client holds one of them) gives eventHotKeyExistsErr and
  // leaves nothing grabbed; a key this keyboard lacks gives eventHotKeyInvalidErr. What the
  // server itself would do with the combination (Control+Alt+F5 switches the virtual
  // terminal) gives way while the grab is held: the person chose the combination for this.
  OSStatus Grab(const platform::carbon::RegisteredHotKey& hotKey) override;
  void Release(const platform::carbon::RegisteredHotKey& hotKey) override;
  // kGrabbed while its grab is held, else kHeldElsewhere (refused when the hot keys moved here).
  platform::carbon::HotKeyState StateOf(const platform::carbon::RegisteredHotKey& hotKey) const override;
  // Called with the combination whenever another client holds it (BadAccess, held true), and
  // whenever one is grabbed (held false), so that a refusal told before can be forgotten.
  void OnHeldElsewhere(std::function<void(UInt32 keyCode, UInt32 modifiers, bool held)> observer) {
    heldElsewhere = std::move(observer);
  }

  // An event read from the display. A press of a grabbed combination is delivered as its hot
  // key, once per press (not again while the key repeats): true, no one else needs the event.
  // A new keyboard mapping is read and the grabs follow it.
  bool HandleEvent(XEvent& event);

  const Keyboard& KeyboardInUse() const { return keyboard; }

 private:
  struct Held {
    UInt32 keyCode, modifiers;
    KeyCode xKeycode;
    std::vector<unsigned int> masks;  // the lock variants grabbed
    std::vector<Keyboard::ServerAction> taken;
  };

  // The X error the requests caused, Success for none.
  template <class Requests>
  int ErrorOf(Requests requests);
  OSStatus GrabKey(UInt32 keyCode, UInt32 modifiers);
  std::vector<unsigned int> Variants(UInt32 modifiers) const;
  void Ungrab(const Held& held);

  Display* display;
  Window root;
  Keyboard keyboard;
  std::vector<Held> held;
  std::set<unsigned int> down;
  std::function<void(UInt32, UInt32, bool)> heldElsewhere;  // X keycodes of grabbed presses not yet released
};

}  // namespace platform::x11
