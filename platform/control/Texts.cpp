/*
 * Turns a text's identifier and its arguments into a finished sentence. Say is the only way in
 * from outside: it finds the English format in the table, has it translated, then formats it
 * twice, once to measure and once to write. The table is constant and each call has its own
 * buffer, so calls share no changing state here. The formats are read at run time, after
 * translation, so the order and types of the arguments rest on agreement between the table, the
 * translations and the callers.
 */
#include "control/Texts.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "corefoundation/CFBundle.h"

namespace platform::control {
namespace {

// The English sentence does two jobs: it is the format and also what is handed over to be
// translated. Rewording one therefore changes what the translation is looked up by, not just what
// an English reader sees.
struct Entry {
  Text text;
  const char* english;
};

// The conversions of each row must follow the argument order listed with its enumerator:
// kNoSuchPort takes the port count first, so 4 and 7 give "The switch has 4 ports; there is no
// port 7." The hot key rows all take a key and then a port; those that print just the key leave
// the port unread, which printf permits, so a caller can pass both for any of them. Texts without
// arguments are formatted as well, the long help included, so a literal percent sign in any row
// has to be written twice.
constexpr Entry kEnglish[] = {
    {Text::kNoSwitch, "No KVM switch is connected."},
    {Text::kNoSuchPort, "The switch has %u ports; there is no port %u."},
    {Text::kNoSuchPortOfOne, "The switch has 1 port; there is no port %u."},
    {Text::kPortZero, "Ports are numbered from 1; there is no port 0."},
    {Text::kPortUnavailable, "Port %u of the switch is not available now."},
    {Text::kMenuRefused, "The Dock menu refused the choice (status %d)."},
    {Text::kNoWindow, "Orrendel runs with no window to show (--front-end none)."},
    {Text::kSwitchDidNotAnswer, "The switch did not take the command: it refused it or did not answer."},
    {Text::kSuperseded, "A later call replaced this one before it was carried out."},
    {Text::kUsage,
     "Usage: orrendel [OPTION]... | orrendel switch N|next|previous [--wait] | status [--json] | "
     "watch [--json] [--follow] | auto-scan on|off|toggle | settings | quit | "
     "shortcuts install|remove|print sway|hyprland|i3 | displays"},
    {Text::kHelp,
     "orrendel COMMAND: the running Orrendel does it (switch, status, auto-scan and shortcuts start one when none "
     "runs):\n"
     "  switch N [--wait]        select port N; with --wait, until the switch has settled on it\n"
     "  switch next|previous     select the next or previous available port, around to the first or last\n"
     "  status [--json]          the switch, its ports, the selected and settled port, auto-scan, the hot keys\n"
     "  watch [--json]           the state, then one line per change, until interrupted\n"
     "  watch --follow           ... and waits for Orrendel to start, and follows it across restarts\n"
     "  auto-scan on|off|toggle  switch the switch's auto-scan\n"
     "  settings                 show the settings window\n"
     "  quit                     quit Orrendel\n"
     "  shortcuts install        add GNOME shortcuts that run \"orrendel switch N\" on each port's hot key\n"
     "  shortcuts remove         take Orrendel's GNOME shortcuts away\n"
     "  shortcuts print sway|hyprland|i3\n"
     "                           the lines that bind the hot keys, for that compositor's configuration\n"
     "  displays                 the monitors found over DDC/CI: bus, EDID names, current input, inputs offered\n"
     "                           (needs no running Orrendel)\n"
     "Exit status: 0 done, 1 the action failed, 2 a usage error; 130 or 143 a subcommand in an Orrendel of its own\n"
     "                           interrupted by SIGINT or SIGTERM.\n"},
    {Text::kUnknownSubcommand, "orrendel: unknown command '%s'"},
    {Text::kNotAPortNumber, "orrendel: '%s' is not a port number; ports are 1 to 4"},
    {Text::kSwitchNeedsPort, "orrendel: switch needs a port: 1 to 4, next or previous"},
    {Text::kAutoScanNeeds, "orrendel: auto-scan needs on, off or toggle"},
    {Text::kShortcutsNeeds, "orrendel: shortcuts needs install, remove or print sway|hyprland|i3"},
    {Text::kUnexpectedArgument, "orrendel: %s does not take '%s'"},
    {Text::kGivenTwice, "orrendel: '%s' is given twice"},
    {Text::kAlreadyRunning, "Orrendel is already running; its settings window is shown."},
    {Text::kNotRunning, "orrendel: Orrendel is not running."},
    {Text::kNotRunningStart, "orrendel: Orrendel is not running; start it with 'orrendel' or from the desktop's menu."},
    {Text::kNoPortAvailable, "No port of the switch is available now."},
    {Text::kNoBusToFollow, "orrendel: there is no session bus to follow Orrendel on."},
    {Text::kCannotTakeName, "Orrendel: cannot own the name org.orrendel.Orrendel on the session bus: %s"},
    {Text::kReplaced, "Orrendel: another Orrendel took over the name org.orrendel.Orrendel (--replace); this one quits."},
    {Text::kNoSessionBus, "Orrendel: no session bus; the D-Bus interface and the orrendel commands are not served."},
    {Text::kCallFailed, "orrendel: %s"},
    {Text::kNotSelected, "orrendel: the switch did not report port %u selected within %u seconds."},
    {Text::kNotSettled, "orrendel: the switch did not settle on port %u within %u seconds."},
    {Text::kAutoScanNotChanged, "orrendel: the switch did not report the auto-scan changed within %u seconds."},
    {Text::kInstanceGone, "orrendel: Orrendel has quit."},
    {Text::kNoAnswer, "orrendel: the running Orrendel did not answer: %s"},
    {Text::kComputerUsage,
     "Usage: orrendel computer N name TEXT|clear | computer N display MATCH INPUT | computer N display clear | "
     "computer N|any run [--] COMMAND [ARGUMENT]... | computer N|any run clear | computer N clear"},
    {Text::kHelpComputer,
     "The computers' file (computers.conf in the settings folder; the running Orrendel takes each change at once):\n"
     "  computer N name TEXT     name the computer on port N (\"name clear\" takes the name away)\n"
     "  computer N display MATCH INPUT\n"
     "                           set a monitor to INPUT when port N is chosen: MATCH is manufacturer=, model= or\n"
     "                           serial= (part of what the monitor's EDID says); INPUT a name (HDMI-1), a value\n"
     "                           (0x11) or a vendor feature and value (0xF4:0x0090); \"display clear\" takes them away\n"
     "  computer N run -- COMMAND [ARGUMENT]...\n"
     "                           run the command (no shell) when the switch has settled on port N; \"any\" for\n"
     "                           every port; \"run clear\" takes it away\n"
     "  computer N clear         take everything of port N away\n"},
    {Text::kComputerNeeds, "orrendel: computer needs a port and name, display, run or clear"},
    {Text::kNotAComputer, "orrendel: '%s' is not a port: 1 to 4, or any for the command of every port"},
    {Text::kAnyOnlyRuns, "orrendel: computer any takes only run: names and monitors belong to one port"},
    {Text::kStatusSwitch, "Switch: %s, vendor %04x, product %04x"},
    {Text::kStatusNoSwitch, "Switch: none connected"},
    {Text::kStatusPorts, "Ports: %u (available: %s)"},
    {Text::kStatusSelected, "Selected: port %u"},
    {Text::kStatusNoneSelected, "Selected: none"},
    {Text::kStatusSettled, "Settled: port %u"},
    {Text::kStatusNotSettled, "Settled: not settled"},
    {Text::kStatusAutoScanOn, "Auto-scan: on"},
    {Text::kStatusAutoScanOff, "Auto-scan: off"},
    {Text::kStatusHotKey, "Hot key for port %u: %s"},
    {Text::kStatusComputerName, "Name of port %u: %s"},
    {Text::kHotKeyRegistered, "%s"},
    {Text::kHotKeyGrabbed, "%s (working)"},
    {Text::kHotKeyBinding, "%s (waiting for the desktop to bind it)"},
    {Text::kHotKeyBound, "%s (working: bound by the desktop)"},
    {Text::kHotKeyDesktopShortcut, "%s (working: the desktop's shortcut runs \"orrendel switch %u\")"},
    {Text::kHotKeyHeldElsewhere, "%s (not working: another program holds it)"},
    {Text::kHotKeySameKey, "%s (not working: the same key as Computer %u's)"},
    {Text::kHotKeyUnavailable,
     "%s (not working in this session: the desktop's shortcuts stand for the hot keys, and none runs "
     "\"orrendel switch %u\"; \"orrendel shortcuts install\" adds GNOME's)"},
    {Text::kHotKeyNoSuchKey, "%s (not working: this keyboard has no such key)"},
    {Text::kWatchSeparator, "; "},
    {Text::kWatchNotRunning, "Orrendel: not running"},
    {Text::kDisplaysMonitor, "Monitor on /dev/i2c-%d: %s %s, serial %s; input %s; offers %s"},
    {Text::kDisplaysNotRead, "not read"},
    {Text::kDisplaysNoneListed, "none listed"},
    {Text::kDisplaysNone, "orrendel: no monitor answers over DDC/CI (see README, \"Switching the monitors too\")."},
    {Text::kDisplaysNoLibrary, "orrendel: libddcutil cannot be loaded (%s); install the package libddcutil4."},
    {Text::kDisplaysNoPermission,
     "orrendel: no permission to open %s: install the ddcutil package's udev rule or add yourself to the i2c group "
     "(see README, \"Switching the monitors too\")"},
};

// Searches by identifier, so the rows may stand in any order and the first match wins. The
// compiler does not notice an enumerator without a row.
const char* Format(Text text) {
  for (const Entry& entry : kEnglish)
    if (entry.text == text) return entry.english;
  // An identifier without a row gives an empty format instead of a null pointer, so the caller
  // always has a string to pass on.
  return "";
}

}  // namespace

// The variable arguments carry no types, so each must already be what its conversion reads:
// unsigned for %u and %x, int for %d, and a C string for %s. A std::string has to be passed
// through c_str(); its characters need to last only until Say returns, since the result is a copy.
std::string Say(Text text, ...) {
  // The person's language: the tables keep each text's conversions in their order.
  const std::string translated = platform::bundle::LocalizedText(Format(text));
  // Points into the local string, which therefore has to stay alive and unchanged until the second
  // formatting is done.
  const char* format = translated.c_str();
  va_list arguments;
  va_start(arguments, text);
  va_list measuring;
  // Formatting uses up an argument list, and two passes are needed. The first pass reads the copy,
  // which leaves the original at its first argument for the second; using one list for both would
  // be undefined behaviour.
  va_copy(measuring, arguments);
  // With no buffer and a size of 0, vsnprintf writes nothing and returns the length the whole text
  // would have, without its terminator, or a negative number on an encoding error.
  const int size = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  // One more than the length makes room for the terminator: "Selected: port 3" is 16 characters,
  // so the buffer has 17. After an error or for an empty text it has one zero byte, so there is a
  // terminator whatever the second pass does.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) + 1 : 1);
  // The size passed here includes the terminator; giving only the measured length would cut off
  // the last character. Both passes must use the same format, or the measured size would not fit.
  std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
  va_end(arguments);
  // Building from the pointer stops at the terminator, so the extra byte does not become part of
  // the string.
  return std::string(buffer.data());
}

}  // namespace platform::control
