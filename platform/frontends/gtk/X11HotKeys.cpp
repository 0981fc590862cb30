/*
 * Keeps passive key grabs on the root window and turns their presses into hot key deliveries. A
 * grab is tried with X errors trapped, and is recorded in the held list only once all its lock
 * variants succeeded; that list then answers state queries, drives releases and is rebuilt when
 * the keyboard mapping changes. Key events must be passed in both for presses and releases,
 * because the set of keys that are down is what tells a new press from a repeat.
 */
#include "frontends/gtk/X11HotKeys.h"

#include <X11/XKBlib.h>

#include <algorithm>

namespace platform::x11 {
namespace {

// Xlib's error handler is one per process and takes no user data, so the result passes through
// this variable. ErrorOf resets it, so calls to ErrorOf must not nest.
int trappedError = Success;

int TrapError(Display*, XErrorEvent* error) {
  if (trappedError == Success) trappedError = error->error_code;
  return 0;
}

}  // namespace

HotKeyGrabs::HotKeyGrabs(Display* display)
    : display(display), root(DefaultRootWindow(display)), keyboard(display) {
  Bool detectable = False;
  // With detectable repeat a held key sends further presses with no release between them, which is
  // what lets the down set recognise repeats.
  XkbSetDetectableAutoRepeat(display, True, &detectable);
}

HotKeyGrabs::~HotKeyGrabs() { ReleaseAll(); }

void HotKeyGrabs::ReleaseAll() {
  for (const Held& each : held) Ungrab(each);
  held.clear();
  down.clear();
  XFlush(display);
}

template <class Requests>
int HotKeyGrabs::ErrorOf(Requests requests) {
  XSync(display, False);  // earlier errors belong to whoever caused them
  trappedError = Success;
  XErrorHandler previous = XSetErrorHandler(TrapError);
  requests();
  // Errors arrive asynchronously; this waits until the server has handled the requests, while the
  // trap is still in place.
  XSync(display, False);
  XSetErrorHandler(previous);
  return trappedError;
}

std::vector<unsigned int> HotKeyGrabs::Variants(UInt32 modifiers) const {
  const unsigned int mask = keyboard.MaskOf(modifiers);
  // A passive grab matches the modifier state exactly, so each lock state needs its own. With a
  // mask of 4, Lock at 2 and Num Lock at 16, the grabs are 4, 6, 20 and 22.
  std::vector<unsigned int> variants{mask, mask | LockMask};
  if (const unsigned int numLock = keyboard.NumLockMask()) {
    variants.push_back(mask | numLock);
    variants.push_back(mask | numLock | LockMask);
  }
  return variants;
}

void HotKeyGrabs::Ungrab(const Held& each) {
  for (unsigned int mask : each.masks) XUngrabKey(display, each.xKeycode, mask, root);
  keyboard.GiveBack(each.taken);
}

OSStatus HotKeyGrabs::Grab(const platform::carbon::RegisteredHotKey& hotKey) {
  return GrabKey(hotKey.keyCode, hotKey.modifiers);
}

OSStatus HotKeyGrabs::GrabKey(UInt32 keyCode, UInt32 modifiers) {
  const KeyCode xKeycode = keyboard.XKeycodeOf(keyCode);
  if (xKeycode == 0) return eventHotKeyInvalidErr;
  Held grab{keyCode, modifiers, xKeycode, Variants(modifiers), {}};
  const int error = ErrorOf([&] {
    for (unsigned int mask : grab.masks)
      XGrabKey(display, xKeycode, mask, root, False, GrabModeAsync, GrabModeAsync);
  });
  if (error != Success) {
    // Some variants may have been grabbed before another was refused, so all are undone. Nothing
    // has been taken from the server yet, so there is nothing to give back.
    Ungrab(grab);  // only this client's grabs go
    XSync(display, False);  // free for others from now on
    if (error != BadAccess) return eventHotKeyInvalidErr;
    if (heldElsewhere) heldElsewhere(keyCode, modifiers, true);
    return eventHotKeyExistsErr;
  }
  if (heldElsewhere) heldElsewhere(keyCode, modifiers, false);
  grab.taken = keyboard.TakeServerActions(xKeycode, grab.masks);
  held.push_back(std::move(grab));
  return noErr;
}

platform::carbon::HotKeyState HotKeyGrabs::StateOf(const platform::carbon::RegisteredHotKey& hotKey) const {
  const bool grabbed = std::any_of(held.begin(), held.end(), [&](const Held& each) {
    return each.keyCode == hotKey.keyCode && each.modifiers == hotKey.modifiers;
  });
  return grabbed ? platform::carbon::HotKeyState::kGrabbed : platform::carbon::HotKeyState::kHeldElsewhere;
}

void HotKeyGrabs::Release(const platform::carbon::RegisteredHotKey& hotKey) {
  auto found = std::find_if(held.begin(), held.end(), [&](const Held& each) {
    return each.keyCode == hotKey.keyCode && each.modifiers == hotKey.modifiers;
  });
  if (found == held.end()) return;
  Ungrab(*found);
  XSync(display, False);
  held.erase(found);
}

bool HotKeyGrabs::HandleEvent(XEvent& event) {
  switch (event.type) {
    case KeyPress: {
      if (event.xkey.window != root) return false;
      // A repeat, or a key without a virtual code, is not delivered but still counts as handled.
      const bool repeat = !down.insert(event.xkey.keycode).second;
      const std::optional<UInt32> keyCode = keyboard.KeyCodeOf(event.xkey.keycode);
      if (!repeat && keyCode) platform::carbon::DeliverHotKey(*keyCode, keyboard.ModifiersOf(event.xkey.state));
      return true;
    }
    case KeyRelease:
      if (event.xkey.window != root) return false;
      down.erase(event.xkey.keycode);
      return true;
    case MappingNotify: {
      if (event.xmapping.request != MappingKeyboard && event.xmapping.request != MappingModifier) return false;
      XRefreshKeyboardMapping(&event.xmapping);
      // Our own change of a key's actions comes back here too: the keys stay as they are.
      keyboard.Reload();
      // GrabKey appends to held, so the old entries are moved out before the loop walks them.
      std::vector<Held> grabbed;
      grabbed.swap(held);
      for (Held& each : grabbed) {
        if (keyboard.XKeycodeOf(each.keyCode) == each.xKeycode) {
          held.push_back(std::move(each));
          continue;
        }
        // The entry still has its old X keycode and masks, so the right grabs go even though the
        // keyboard has been reloaded. If the new grab is refused, the combination drops out of
        // held.
        Ungrab(each);
        GrabKey(each.keyCode, each.modifiers);
      }
      return false;  // others want to know too
    }
    default:
      return false;
  }
}

}  // namespace platform::x11
