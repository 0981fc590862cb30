// Global hot keys: a key with its modifiers, pressed anywhere, sends a hot-key-pressed
// event with the hot key's ID to the target it was registered for.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "carbon/Events.h"

typedef struct OpaqueEventHotKeyRef* EventHotKeyRef;

struct EventHotKeyID {
  OSType signature;
  UInt32 id;
};

// A combination is a virtual key code (0 to 127) with the modifier bits cmdKey, shiftKey,
// optionKey and controlKey of Events.h; other bits (Caps Lock) play no part. One that is
// registered already gives eventHotKeyExistsErr, a code that is no key eventHotKeyInvalidErr.
OSStatus RegisterEventHotKey(UInt32 inHotKeyCode, UInt32 inHotKeyModifiers, EventHotKeyID inHotKeyID,
                             EventTargetRef inTarget, OptionBits inOptions, EventHotKeyRef* outRef);
OSStatus UnregisterEventHotKey(EventHotKeyRef inHotKey);

namespace platform::carbon {
// A key press from the user side: true when it matched a registered hot key, whose
// pressed event has then been sent.
bool DeliverHotKey(UInt32 keyCode, UInt32 modifiers);

struct RegisteredHotKey {
  UInt32 keyCode;
  UInt32 modifiers;  // as they take part in matching
  EventHotKeyID id;
  EventTargetRef target;
};

// The hot keys in force, in the order they were registered.
std::vector<RegisteredHotKey> RegisteredHotKeys();

// What a person presses for the hot key: the trigger the desktop assigned it, else its
// combination named as the settings dialog names keys ("Ctrl+Alt+2", as the language tables
// name the keys). Every read-out of a hot key (the D-Bus interface, the command line, the
// console) takes its text from here.
std::string HotKeyDescription(const RegisteredHotKey& hotKey);

// What became of a hot key the program asked for: in force, and how it reaches the person, or
// why it is not in force.
enum class HotKeyState {
  kRegistered,       // in force, with no grabs: pressed through the user side only
  kGrabbed,          // working: the window server's key grab holds it
  kBinding,          // in force, while the desktop's shortcuts service has not yet answered
  kBound,            // working: the desktop's shortcuts service bound it
  kDesktopShortcut,  // working: the desktop's own shortcut runs the switch command for it
  kHeldElsewhere,    // another program holds the combination
  kSameKey,          // the same combination as another hot key in force (sameAs)
  kUnavailable,      // this session gives the process no global hot keys, and no desktop shortcut stands in
  kNoSuchKey,        // the keyboard has no such key
};

struct HotKeyOutcome {
  EventHotKeyID id;
  UInt32 keyCode;
  UInt32 modifiers;
  HotKeyState state;
  EventHotKeyID sameAs;  // for kSameKey: the hot key in force with the combination
  std::string key;       // HotKeyDescription for a hot key in force; else the combination's name
};

// The latest outcome of each hot key ID asked for: the hot keys in force, in their order, then
// the registrations refused since the last unregistration (the program unregisters its hot keys
// before it registers them again, so what it asked for before is forgotten then).
std::vector<HotKeyOutcome> HotKeyOutcomes();

// Calls the observer after each registration, refused or not, and unregistration, and after
// the desktop assigned other triggers or its shortcuts changed, on the main thread.
void OnHotKeysChange(std::function<void()> observer);

// Where registered combinations reach the keyboard of the whole desktop: the window server's
// key grabs, or the desktop's own shortcuts service. Without one (tests, the console) hot keys
// are pressed through the user side only.
class HotKeyGrabs {
 public:
  virtual ~HotKeyGrabs() = default;
  // noErr, eventHotKeyExistsErr when another program holds the combination,
  // eventHotKeyInvalidErr when the keyboard has no such key. A service that binds later
  // answers noErr at once and says itself when the desktop refuses.
  virtual OSStatus Grab(const RegisteredHotKey& hotKey) = 0;
  virtual void Release(const RegisteredHotKey& hotKey) = 0;
  // The trigger the desktop assigned the hot key, as the desktop names it; empty when the
  // desktop assigns none of its own.
  virtual std::string AssignedTrigger(const RegisteredHotKey&) const { return {}; }
  // How the hot key reaches the person now: kGrabbed, kBinding, kBound, kUnavailable, or
  // kHeldElsewhere for one the grabs refused when the hot keys moved over to them.
  virtual HotKeyState StateOf(const RegisteredHotKey&) const { return HotKeyState::kGrabbed; }
};

// The desktop's own shortcuts, which stand for hot keys the grabs cannot bind: the binding of
// the shortcut that runs the switch command for the hot key, as the desktop names it, empty
// when there is none. Null: none. It must stay alive while in use.
class DesktopShortcuts {
 public:
  virtual ~DesktopShortcuts() = default;
  virtual std::string ShortcutOf(const RegisteredHotKey& hotKey) const = 0;
};
void UseDesktopShortcuts(DesktopShortcuts* shortcuts);

// Every hot key in force is grabbed there, from now on; the ones in force move over from the
// grabs used before (a combination the new grabs refuse stays registered, but is not grabbed).
// Null: no grabs. The grabs must stay alive while in use.
void UseHotKeyGrabs(HotKeyGrabs* grabs);

// The grabs tell that their desktop assigned other triggers (AssignedTrigger and StateOf answer
// anew), or the desktop's shortcuts changed.
void HotKeyTriggersChanged();
}
