// Every sentence the control interface and the orrendel command line show a person, in one
// table, so that it can be given in other languages. Each text is a printf format; the
// arguments each takes are listed with it.
#pragma once

#include <string>

namespace platform::control {

enum class Text {
  // Refusals of the interface's actions (also the messages of its D-Bus errors).
  kNoSwitch,           // -
  kNoSuchPort,         // ports (unsigned), port (unsigned)
  kNoSuchPortOfOne,    // port (unsigned): a switch of which one port is seen
  kPortZero,           // -
  kPortUnavailable,    // port (unsigned)
  kMenuRefused,        // status (int)
  kNoWindow,           // -
  kSwitchDidNotAnswer, // -: the command the choice sent was refused by the switch or not answered
  kSuperseded,         // -: a later call of the same action replaced this one before it was carried out
  // The command line.
  kUsage,              // -
  kHelp,               // -
  kUnknownSubcommand,  // subcommand (string)
  kNotAPortNumber,     // argument (string)
  kSwitchNeedsPort,    // -
  kAutoScanNeeds,      // -
  kShortcutsNeeds,     // -
  kUnexpectedArgument, // subcommand (string), argument (string)
  kGivenTwice,         // argument (string)
  kAlreadyRunning,     // -
  kNotRunning,         // -
  kNotRunningStart,    // -
  kNoPortAvailable,    // -
  kNoBusToFollow,      // -
  kCannotTakeName,     // reason (string)
  kReplaced,           // -: another Orrendel took the name over (--replace); this one quits
  kNoSessionBus,       // -
  kCallFailed,         // reason (string)
  kNotSelected,        // port (unsigned), seconds (unsigned)
  kNotSettled,         // port (unsigned), seconds (unsigned)
  kAutoScanNotChanged, // seconds (unsigned)
  kInstanceGone,       // -
  kNoAnswer,           // reason (string)
  kComputerUsage,      // -
  kHelpComputer,       // -
  kComputerNeeds,      // -
  kNotAComputer,       // argument (string)
  kAnyOnlyRuns,        // -
  // Lines of status and watch.
  kStatusSwitch,       // kind (string), vendor ID (unsigned), product ID (unsigned)
  kStatusNoSwitch,     // -
  kStatusPorts,        // port count (unsigned), available ports (string)
  kStatusSelected,     // port (unsigned)
  kStatusNoneSelected, // -
  kStatusSettled,      // port (unsigned)
  kStatusNotSettled,   // -
  kStatusAutoScanOn,   // -
  kStatusAutoScanOff,  // -
  kStatusHotKey,       // port (unsigned), key (string)
  kStatusComputerName, // port (unsigned), name (string)
  // A port's key with what became of it: key (string), port (unsigned; for kHotKeySameKey the
  // port whose hot key has the key).
  kHotKeyRegistered,
  kHotKeyGrabbed,
  kHotKeyBinding,
  kHotKeyBound,
  kHotKeyDesktopShortcut,
  kHotKeyHeldElsewhere,
  kHotKeySameKey,
  kHotKeyUnavailable,
  kHotKeyNoSuchKey,
  kWatchSeparator,     // -
  kWatchNotRunning,    // -
  // orrendel displays.
  kDisplaysMonitor,    // bus (int), manufacturer, model, serial, current input, inputs offered (strings)
  kDisplaysNotRead,    // -: the current input, when the monitor did not say
  kDisplaysNoneListed, // -: the inputs offered, when its capabilities list none
  kDisplaysNone,       // -
  kDisplaysNoLibrary,  // reason (string)
  kDisplaysNoPermission, // node (string)
};

// The text with its arguments put in.
std::string Say(Text text, ...);

}  // namespace platform::control
