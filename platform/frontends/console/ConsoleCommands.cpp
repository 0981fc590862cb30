/*
 * Carries out one line typed at the console and gives back the text to print. PerformCommand
 * splits the line into words, looks the first up in the table Commands, and calls that row's
 * function with all the words, the command's own name still at index 0. The functions act through
 * user:: and devices::desk:: calls, and most turn the status they get into words with Refusal.
 * What they know of menus and windows they ask for afresh in each command, and after an action on
 * a control they ask again, so that the answer shows its new state. Only the table outlives a
 * call, so a control's number counts in the front window as it is when the next command runs.
 */
#include "frontends/console/ConsoleCommands.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <optional>

#include "carbon/HotKeys.h"
#include "control/Control.h"
#include "carbon/KeyNames.h"
#include "carbon/UserSide.h"
#include "corefoundation/CFBundle.h"
#include "iokit/devices/SimulatedDesk.h"
#include "system/EscapedText.h"
#include "system/SwitchSource.h"

namespace platform::console {
namespace {

using Arguments = std::vector<std::string>;
// The console's words are the person's language's (the bundle's "Orrendel" tables).
using platform::bundle::LocalizedText;

// One row of the command table. The three texts must not be null, and `arguments` is an empty
// string for a command that takes none, since HelpLine reads its first character. `help` is
// translated when it is shown, so the table holds the text that LocalizedText looks up.
struct Command {
  const char* name;
  const char* arguments;  // as the help shows them
  const char* help;
  std::function<Reply(const Arguments&)> perform;
};

// Declared ahead because Find and Help read the table, while the table itself names functions
// defined further down.
const std::vector<Command>& Commands();

// Works byte by byte, so a letter of several UTF-8 bytes is not folded as one character. The cast
// to unsigned char is needed: std::tolower is undefined for the negative values a plain char can
// hold.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// Words separated by blanks; double quotes hold a word with blanks in it.
std::optional<Arguments> Words(std::string_view line) {
  Arguments words;
  size_t at = 0;
  while (at < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[at]))) {
      ++at;
    } else if (line[at] == '"') {
      // An opening quote without a closing one refuses the whole line, so nothing runs on half an
      // argument. There is no escape for a quote inside the quotes, and an empty pair gives an
      // empty word.
      const size_t end = line.find('"', at + 1);
      if (end == std::string_view::npos) return std::nullopt;
      words.emplace_back(line.substr(at + 1, end - at - 1));
      at = end + 1;
    } else {
      // A quote counts only at the start of a word; further in it is an ordinary character. So
      // ab"c d" gives the two words ab"c and d".
      size_t end = at;
      while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
      words.emplace_back(line.substr(at, end - at));
      at = end;
    }
  }
  return words;
}

// Puts one blank between the words, however many were typed, and gives an empty text when `from`
// is past the last word.
std::string Joined(const Arguments& words, size_t from) {
  std::string text;
  for (size_t i = from; i < words.size(); ++i) text += (i > from ? " " : "") + words[i];
  return text;
}

std::optional<int> Number(std::string_view text) {
  int number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be a number: 12 and -3 pass, while an empty text, 12a, +5 and a value too
  // large for int give none. Callers rely on this to tell a number from a name.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// A menu's position or an item's index: 1 to 65535.
std::optional<UInt16> Index(std::string_view text) {
  std::optional<int> number = Number(text);
  if (!number || *number < 1 || *number > 0xFFFF) return std::nullopt;
  return static_cast<UInt16>(*number);
}

// An empty text gets no line end, so Say(Refusal(noErr)) prints nothing at all: an action that
// succeeded and has nothing to show is silent. Text that already ends its own lines goes into a
// Reply directly instead.
Reply Say(std::string text) { return Reply{text.empty() ? "" : text + "\n"}; }

// Names are compared exactly; PerformCommand lowers the typed word before it asks. The pointer
// stays good, because the table is static and never changes.
const Command* Find(std::string_view name) {
  for (const Command& command : Commands())
    if (name == command.name) return &command;
  return nullptr;
}

std::string HelpLine(const Command& command) {
  std::string synopsis = std::string(command.name) + (*command.arguments ? " " : "") + command.arguments;
  // Pads the synopsis to 26 columns so that the help texts line up, but keeps at least two blanks
  // before the text. "dock [ITEM]" is 11 long and grows to 26; a synopsis of 25 would grow to 27.
  synopsis.resize(std::max<size_t>(synopsis.size() + 2, 26), ' ');
  return synopsis + LocalizedText(command.help);
}

// The result of Find is used unchecked, so `name` must be the name of a row in the table. The
// functions shared by two commands are handed theirs for this reason.
Reply Usage(const char* name) { return Say(LocalizedText("usage: %s", {HelpLine(*Find(name))})); }

// What a failed action tells the person.
struct Refused {
  OSStatus status;
  const char* text;
};
// The texts are looked up in the person's language only when Refusal uses them. A status without a
// row here is still reported, by its number.
constexpr Refused kRefusals[] = {
    {errControlHiddenOrDisabled, "that control cannot be used now (hidden, disabled or inactive)"},
    {menuItemNotFoundErr, "there is no such item to choose"},
    {menuNotFoundErr, "there is no such menu"},
    {errInvalidWindowRef, "that window is not shown"},
    {errInvalidPartCode, "that control cannot do this"},
    {errUnknownControl, "there is no such control"},
};

std::string Refusal(OSStatus status) {
  // Success gives an empty text, which Say turns into an empty reply.
  if (status == noErr) return "";
  for (const Refused& refused : kRefusals)
    if (refused.status == status) return LocalizedText(refused.text);
  return LocalizedText("refused with status %s", {std::to_string(status)});
}

std::string FourCharacters(UInt32 code) {
  std::string text;
  // The highest byte comes first, so 0x4F505447 gives OPTG. The result is four characters long for
  // any code, which is the length ControlNamed looks for in a signature.
  for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>((code >> shift) & 0xFF);
  return text;
}

std::string Quoted(const std::string& text) { return "\"" + Escaped(text) + "\""; }

// The Dock menu and the menu bar's menus, as a person sees them.

std::string ItemLine(const user::MenuItemView& item) {
  if (item.separator) return "      ----";
  std::string line = "  " + std::to_string(item.index);
  // Five columns hold the two leading blanks and an index of up to three digits, so the marks
  // stand under each other: 7 and 12 both end at the same column.
  line.resize(5, ' ');
  line += item.mark ? "✓ " : "  ";
  line += Escaped(item.text);
  if (!item.enabled) line += "  " + LocalizedText("(disabled)");
  return line;
}

std::string MenuText(const std::string& heading, const user::MenuView& menu) {
  std::string text = heading + "\n";
  for (const user::MenuItemView& item : menu.items) text += ItemLine(item) + "\n";
  return text;
}

// The item of the menu the words name: its number, or its text (any case, without a
// trailing ellipsis); none when nothing visible matches.
std::optional<MenuItemIndex> ItemNamed(const user::MenuView& menu, const std::string& words) {
  // A number is only ever an index: 0 or 70000 gives none and is not tried as an item's text.
  // Whether the menu has an item at that index is not checked here; the call that chooses it
  // answers with a status.
  if (Number(words)) return Index(words);
  const std::string wanted = Lower(words);
  for (const user::MenuItemView& item : menu.items) {
    std::string text = Lower(item.text);
    // The ellipsis is one character but several bytes in UTF-8, hence the size of the string and
    // not 1. An item "Preferences…" is so found by the word preferences.
    if (text.ends_with("…")) text.resize(text.size() - std::string("…").size());
    // The words must be the whole text or its beginning up to a blank: quit finds "Quit Orrendel"
    // but not "Quitting". The first item that fits wins, in the menu's order.
    if (!item.separator && (text == wanted || text.starts_with(wanted + " "))) return item.index;
  }
  return std::nullopt;
}

// The front window as a form.

struct KindName {
  OSType kind;
  const char* name;
};
// A kind without a row here is shown by its four-character code, so the form can still list such a
// control.
constexpr KindName kKindNames[] = {
    {kControlKindPushButton, "button"},          {kControlKindCheckBox, "checkbox"}, {kControlKindPopupButton, "popup"},
    {kControlKindEditUnicodeText, "text field"}, {kControlKindStaticText, "label"},  {kControlKindGroupBox, "group"},
};

std::string NameOfKind(OSType kind) {
  for (const KindName& each : kKindNames)
    if (each.kind == kind) return LocalizedText(each.name);
  return FourCharacters(kind);
}

// Signature and number both zero count as no ID. ControlLine then shows none, and Choose refuses
// the control, as it needs the ID to address it.
bool HasID(const ControlID& id) { return id.signature != 0 || id.id != 0; }

// `number` counts from 1 and must not exceed the number of controls; it is not checked here. It is
// the same count that ControlNamed takes after #, so what the form shows can be typed back.
std::string ControlLine(const user::WindowView& window, size_t number) {
  const user::ControlView& control = window.controls[number - 1];
  std::string line = "  #" + std::to_string(number) + " " + NameOfKind(control.kind);
  if (HasID(control.id)) line += " " + FourCharacters(control.id.signature) + " " + std::to_string(control.id.id);
  if (!control.title.empty()) line += " " + Quoted(control.title);
  switch (control.kind) {
    case kControlKindCheckBox:
      // Any value that is neither checked nor mixed is shown as off.
      line += ": " + LocalizedText(control.value == kControlCheckBoxCheckedValue ? "on"
                                   : control.value == kControlCheckBoxMixedValue ? "mixed"
                                                                                 : "off");
      break;
    case kControlKindPopupButton: {
      // A popup's value counts its items from 1, so 2 shows items[1]. A value of 0, or one past
      // the last item, shows as nothing. The test for at least 1 comes first, so a negative value
      // is never turned into a huge size_t.
      const bool chosen = control.value >= 1 && static_cast<size_t>(control.value) <= control.items.size();
      line += ": " + (chosen ? Quoted(control.items[control.value - 1]) : LocalizedText("nothing")) + " " +
              LocalizedText("of");
      for (const std::string& item : control.items) line += " " + Quoted(item);
      break;
    }
    case kControlKindEditUnicodeText:
    case kControlKindStaticText:
      line += ": " + Quoted(control.text);
      break;
    default:
      break;
  }
  // These are separate tests because several can hold at once: a button may be both the default
  // one and focused.
  if (!control.enabled) line += ", " + LocalizedText("disabled");
  if (!control.active) line += ", " + LocalizedText("inactive");
  if (control.control == window.focus) line += ", " + LocalizedText("focused");
  if (control.control == window.defaultButton) line += ", " + LocalizedText("default");
  if (control.control == window.cancelButton) line += ", " + LocalizedText("cancel");
  return line;
}

std::string FormText(const user::WindowView& window) {
  std::string text = LocalizedText("window %s", {Quoted(window.title)}) + "\n";
  // Hidden controls are left out but keep their numbers: with the second of three hidden, the form
  // shows #1 and #3. Counting only the visible ones would make # name the wrong control.
  for (size_t number = 1; number <= window.controls.size(); ++number)
    if (window.controls[number - 1].visible) text += ControlLine(window, number) + "\n";
  return text;
}

// The control of the front window the words name, from `first`: "#N" (its number in the
// form), "SIGN N" (its ID) or its title (any case). The words it took are counted in `used`.
std::optional<size_t> ControlNamed(const user::WindowView& window, const Arguments& words, size_t first, size_t& used) {
  // `used` is left as the caller set it when there is no word to take. Otherwise it is set even if
  // nothing is found, so that the caller can quote the words that failed.
  if (first >= words.size()) return std::nullopt;
  const std::string& word = words[first];
  used = 1;
  // The number must lie within the window's list, which makes the caller's index number - 1 valid.
  // Hidden controls are not ruled out here, as they are for a title.
  if (word.starts_with("#")) {
    auto number = Number(std::string_view(word).substr(1));
    if (!number || *number < 1 || static_cast<size_t>(*number) > window.controls.size()) return std::nullopt;
    return static_cast<size_t>(*number);
  }
  // Four characters followed by a number are taken as an ID, as in OPTG 11, before any title is
  // tried. If no control has that ID the search ends there. The signature is compared in the case
  // it was typed.
  if (word.size() == 4 && first + 1 < words.size()) {
    if (auto id = Number(words[first + 1])) {
      used = 2;
      for (size_t number = 1; number <= window.controls.size(); ++number) {
        const ControlID& each = window.controls[number - 1].id;
        if (FourCharacters(each.signature) == word && each.id == *id) return number;
      }
      return std::nullopt;
    }
  }
  for (size_t number = 1; number <= window.controls.size(); ++number) {
    const user::ControlView& control = window.controls[number - 1];
    // A title is matched as one word, so a title with blanks must be typed in double quotes. The
    // first visible control that fits wins.
    if (control.visible && !control.title.empty() && Lower(control.title) == Lower(word)) return number;
  }
  return std::nullopt;
}

// Fills `refusal` only when it returns none; the caller then returns that reply as it is.
std::optional<user::WindowView> FrontWindow(Reply& refusal) {
  std::optional<user::WindowView> window = user::FrontWindow();
  if (!window) refusal = Say(LocalizedText("no window is shown; menu Preferences opens the settings"));
  return window;
}

// After an action on a control, the person sees the control as it is now.
Reply ControlAfter(OSStatus status, WindowRef window, ControlRef control) {
  if (status != noErr) return Say(Refusal(status));
  std::optional<user::WindowView> now = user::FrontWindow();
  // The action may have closed the window or brought another to the front. Then there is no
  // control to show and the reply is empty, as it is below when the control is gone from the
  // window.
  if (!now || now->window != window) return Say("");
  for (size_t number = 1; number <= now->controls.size(); ++number)
    if (now->controls[number - 1].control == control) return Say(ControlLine(*now, number));
  return Say("");
}

// After a window's button or close box, the person sees which window is in front, if any.
Reply WindowAfter(OSStatus status) {
  if (status != noErr) return Say(Refusal(status));
  std::optional<user::WindowView> front = user::FrontWindow();
  return Say(front ? LocalizedText("front window %s", {Quoted(front->title)}) : LocalizedText("no window is shown"));
}

Reply Press(const std::string& keys) {
  std::optional<user::KeyPress> press = user::KeyPressNamed(keys);
  if (!press) return Say(LocalizedText("unknown key '%s'; keys are named like ctrl+option+2, f5, esc, shift+a", {keys}));
  // A key that nothing takes is still pressed.
  const OSStatus status = user::PressKey(press->keyCode, press->modifiers);
  // Any other failure is reported, but eventNotHandledErr only means that nothing took the key,
  // and the reply goes on as for a key that was taken.
  if (status != noErr && status != eventNotHandledErr) return Say(Refusal(status));
  std::optional<user::WindowView> front = user::FrontWindow();
  // With a focused control in the front window, the person sees that control's line, and so what
  // the key did to it, instead of the name of the key.
  if (front && front->focus) return ControlAfter(noErr, front->window, front->focus);
  return Say(LocalizedText("pressed %s", {user::NameOfKeyPress(*press)}));
}

// The commands.

Reply Help(const Arguments& words) {
  if (words.size() > 2) return Usage("help");
  if (words.size() == 2) {
    const Command* command = Find(words[1]);
    if (!command) return Say(LocalizedText("no command '%s'; help lists them", {words[1]}));
    return Say(HelpLine(*command));
  }
  std::string text;
  for (const Command& command : Commands()) text += HelpLine(command) + "\n";
  // Each line already has its line end; Say would add an empty line after the list.
  return Reply{text};
}

// The ports' hot keys, one line per port, as the desktop names each one's trigger, with what
// became of each.
Reply HotKeyList() {
  std::string text;
  for (const platform::control::PortHotKeyState& hotKey : platform::control::PortHotKeyStates())
    text += "port " + std::to_string(hotKey.port) + ": " + platform::control::DescribeHotKey(hotKey) + "\n";
  if (text.empty()) return Say("no hot keys are registered");
  return Reply{text};
}

Reply HotKey(const Arguments& words) {
  if (words.size() == 1) return HotKeyList();
  // A single word that is not a number, or more than one word, leaves `port` empty and ends in the
  // usage line.
  std::optional<int> port = words.size() == 2 ? Number(words[1]) : std::nullopt;
  if (!port) return Usage("hotkey");
  for (const platform::carbon::RegisteredHotKey& hotKey : platform::carbon::RegisteredHotKeys()) {
    // The number in a registered hot key's ID is compared with the port, and the first that
    // matches is pressed.
    if (hotKey.id.id != static_cast<UInt32>(*port)) continue;
    const OSStatus status = user::PressKey(hotKey.keyCode, hotKey.modifiers);
    // Unlike in Press, eventNotHandledErr is reported here: a registered hot key that nothing
    // handled is worth telling.
    if (status != noErr) return Say(Refusal(status));
    return Say(LocalizedText("pressed %s", {user::NameOfKeyPress({hotKey.keyCode, hotKey.modifiers})}));
  }
  return Say(LocalizedText("no hot key is registered for port %s", {words[1]}));
}

Reply Key(const Arguments& words) {
  if (words.size() != 2) return Usage("key");
  return Press(words[1]);
}

Reply Dock(const Arguments& words) {
  // The menu is opened for choosing as well as for showing, so the words are matched against the
  // items it has now.
  std::optional<user::MenuView> menu = user::OpenDockMenu();
  if (!menu) return Say(LocalizedText("the Dock tile has no menu"));
  if (words.size() == 1) return Reply{MenuText(LocalizedText("Dock menu"), *menu)};
  std::optional<MenuItemIndex> item = ItemNamed(*menu, Joined(words, 1));
  if (!item) return Say(LocalizedText("the Dock menu has no item '%s'", {Joined(words, 1)}));
  // Noted before the item is chosen, so that the note is in place when the choice takes effect. It
  // is made for whichever item was found.
  NoteSwitchAskedFor(SwitchSource::kMenu);
  return Say(Refusal(user::ChooseDockMenuItem(*item)));
}

Reply Menu(const Arguments& words) {
  const size_t menus = user::MenuBar().size();
  if (words.size() == 1) {
    std::string text;
    // Positions in the menu bar count from 1. A menu that cannot be opened is left out, and the
    // others keep their positions, which are what the person types for M.
    for (UInt16 position = 1; position <= menus; ++position)
      if (auto menu = user::OpenMenuBarMenu(position))
        text += MenuText(LocalizedText("menu %s %s", {std::to_string(position), Quoted(menu->title)}), *menu);
    return Reply{text.empty() ? LocalizedText("the menu bar is empty") + "\n" : text};
  }
  // "menu M N", or the text of an item of any menu.
  if (words.size() == 3 && Number(words[1]) && Number(words[2])) {
    const std::optional<UInt16> position = Index(words[1]), item = Index(words[2]);
    if (!position || !item) return Say(Refusal(menuItemNotFoundErr));
    return Say(Refusal(user::ChooseMenuBarItem(*position, *item)));
  }
  const std::string wanted = Joined(words, 1);
  if (Number(wanted)) return Usage("menu");  // an item's number alone names no menu
  // The menus are tried from left to right and the first with a fitting item wins. To reach a
  // like-named item in a later menu, the person gives the two numbers.
  for (UInt16 position = 1; position <= menus; ++position) {
    std::optional<user::MenuView> menu = user::OpenMenuBarMenu(position);
    if (!menu) continue;
    if (auto item = ItemNamed(*menu, wanted)) return Say(Refusal(user::ChooseMenuBarItem(position, *item)));
  }
  return Say(LocalizedText("the menu bar has no item '%s'", {wanted}));
}

Reply Show(const Arguments& words) {
  if (words.size() != 1) return Usage("show");
  return Say(Refusal(user::ShowApplication()));
}

Reply Form(const Arguments& words) {
  if (words.size() != 1) return Usage("form");
  Reply refusal;
  std::optional<user::WindowView> window = FrontWindow(refusal);
  if (!window) return refusal;
  return Reply{FormText(*window)};
}

// `used` counts the words after the command's name that are to be quoted, and must not exceed the
// number there are, since it sets the end of the range copied.
std::string NoControl(const Arguments& words, size_t used) {
  return LocalizedText("no control '%s' in the window; form lists them",
                       {Joined(Arguments(words.begin() + 1, words.begin() + 1 + used), 0)});
}

// Serves both click and focus; `name` only decides whose usage line is shown.
Reply Click(const Arguments& words, const char* name) {
  if (words.size() < 2) return Usage(name);
  Reply refusal;
  std::optional<user::WindowView> window = FrontWindow(refusal);
  if (!window) return refusal;
  size_t used = 0;
  std::optional<size_t> number = ControlNamed(*window, words, 1, used);
  // Words left over make the whole a miss. For click Save All, typed without quotes, ControlNamed
  // takes one word of two, so the reply quotes "Save All" as not found instead of clicking a
  // control titled Save.
  if (!number || 1 + used != words.size()) return Say(NoControl(words, words.size() - 1));
  ControlRef control = window->controls[*number - 1].control;
  return ControlAfter(user::ClickControl(control), window->window, control);
}

Reply Choose(const Arguments& words) {
  if (words.size() < 3) return Usage("choose");
  Reply refusal;
  std::optional<user::WindowView> window = FrontWindow(refusal);
  if (!window) return refusal;
  size_t used = 0;
  std::optional<size_t> number = ControlNamed(*window, words, 1, used);
  if (!number) return Say(NoControl(words, used));
  // Needed although three words were given: in choose OPTG 11 the ID takes both words after the
  // name, and none is left for the item.
  if (1 + used >= words.size()) return Usage("choose");
  const user::ControlView& popup = window->controls[*number - 1];
  const std::string wanted = Joined(words, 1 + used);
  // A number is a position before it is a text, so for an item whose own text is a number the
  // position decides.
  std::optional<UInt16> item = Index(wanted);
  // Testing `item` in the loop's condition skips the search when a number was given and stops it
  // at the first text that fits. The position is index + 1, as items count from 1.
  for (size_t index = 0; !item && index < popup.items.size(); ++index)
    if (Lower(popup.items[index]) == Lower(wanted)) item = static_cast<UInt16>(index + 1);
  if (!item) return Say(LocalizedText("the control has no item '%s'", {wanted}));
  // The choice below goes by the control's ID and not by its reference, so a popup without an ID
  // cannot be addressed.
  if (!HasID(popup.id)) return Say(Refusal(errInvalidPartCode));
  const OSStatus status = user::ChoosePopupItem(window->window, popup.id, *item);
  return ControlAfter(status, window->window, popup.control);
}

// Does the same as key; only the usage line differs.
Reply PressCommand(const Arguments& words) {
  if (words.size() != 2) return Usage("press");
  return Press(words[1]);
}

// The member pointer picks which button of the window to click, so that ok and cancel share this
// code. `name` is both the command for the usage line and the word in the message.
Reply Button(const Arguments& words, const char* name, ControlRef user::WindowView::*button) {
  if (words.size() != 1) return Usage(name);
  Reply refusal;
  std::optional<user::WindowView> window = FrontWindow(refusal);
  if (!window) return refusal;
  // Unary * binds tighter than .*, so this reads the chosen member of the window inside the
  // optional. A null reference means that the window has no such button.
  if (!(*window.*button)) return Say(LocalizedText("the window has no %s button", {name}));
  return WindowAfter(user::ClickControl(*window.*button));
}

Reply Close(const Arguments& words) {
  if (words.size() != 1) return Usage("close");
  Reply refusal;
  std::optional<user::WindowView> window = FrontWindow(refusal);
  if (!window) return refusal;
  return WindowAfter(user::ClickCloseBox(window->window));
}

Reply Session(const Arguments& words) {
  if (words.size() == 1)
    return Say(user::SessionIsActive() ? "the login session is active" : "the login session is switched out");
  if (words.size() == 2 && words[1] == "out") return Say(Refusal(user::SwitchSessionOut()));
  if (words.size() == 2 && words[1] == "in") return Say(Refusal(user::SwitchSessionIn()));
  return Usage("session");
}

// The first line of the desk's description tells how the switch is; the description must have at
// least one line.
std::string SwitchLine() { return devices::desk::Describe().front(); }

Reply Plug(const Arguments& words) {
  if (words.size() > 2) return Usage("plug");
  if (words.size() == 2) {
    std::optional<devices::SwitchChoice> choice = devices::ParseSwitchChoice(words[1]);
    // A choice that parses as no switch is refused as well: plug always brings one, and taking it
    // away is left to unplug.
    if (!choice || choice->kind == devices::SwitchChoice::kNone)
      return Say(LocalizedText("plug takes hid[:PORTS] (2 to 4 ports) or usb[:PORTS] (2 or 4 ports)"));
    devices::desk::PlugInNew(*choice);
    return Say(SwitchLine());
  }
  // Asked before PlugIn, whose false is reported below as plugged in already; a desk with no
  // switch at all needs its own answer.
  if (devices::desk::OnDesk().kind == devices::SwitchChoice::kNone)
    return Say(LocalizedText("there is no switch at hand; plug hid or plug usb brings one"));
  if (!devices::desk::PlugIn()) return Say(LocalizedText("the switch is plugged in already"));
  return Say(SwitchLine());
}

Reply Unplug(const Arguments& words) {
  if (words.size() != 1) return Usage("unplug");
  if (!devices::desk::Unplug()) return Say(LocalizedText("no switch is plugged in"));
  return Say(SwitchLine());
}

Reply Computer(const Arguments& words) {
  unsigned port = 0;
  // The port is a single digit, and its length is tested before the digit is read, so an empty
  // quoted word is refused. The words on and off must be in lower case.
  const bool wellFormed = words.size() == 3 && words[1].size() == 1 && std::isdigit(static_cast<unsigned char>(words[1][0])) &&
                          (words[2] == "on" || words[2] == "off");
  if (wellFormed) port = static_cast<unsigned>(words[1][0] - '0');
  // TurnComputer is called only for a well-formed command, since || stops at the first true. A
  // port it turns down gets the same answer as bad words.
  if (!wellFormed || !devices::desk::TurnComputer(port, words[2] == "on"))
    return Say(LocalizedText("computer takes a port of the switch and on or off"));
  // Shows the second line of the description without its first two characters. This relies on the
  // description having that line once TurnComputer has succeeded.
  return Say(devices::desk::Describe()[1].substr(2));
}

Reply Hang(const Arguments& words) {
  if (words.size() != 1) return Usage("hang");
  if (!devices::desk::Hang()) return Say(LocalizedText("no switch is plugged in"));
  return Say(SwitchLine());
}

Reply Switch(const Arguments& words) {
  if (words.size() != 1) return Usage("switch");
  std::string text;
  for (const std::string& line : devices::desk::Describe()) text += line + "\n";
  return Reply{text};
}

Reply Quit(const Arguments& words) {
  if (words.size() != 1) return Usage("quit");
  Reply reply = Say(Refusal(user::Quit()));
  // Say fills in only the text, so the flag is set afterwards. It makes the console's reader leave
  // its loop after this command.
  reply.quit = true;
  return reply;
}

// Built at the first call and constant from then on, so completion on the reader's thread and
// commands on the event loop can both read it. Help, the unknown-command message and CommandNames
// all follow its order. A name must be in lower case, or PerformCommand, which lowers the typed
// word, would not find it. The lambdas supply the extra arguments that Click and Button take.
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"help", "[COMMAND]", "this list, or the line of one command", Help},
      {"hotkey", "[PORT]", "show the hot keys, or press the one registered for the port (1 to 4)", HotKey},
      {"key", "KEYS", "press keys anywhere, e.g. key ctrl+option+2, key f5", Key},
      {"dock", "[ITEM]", "open the Dock tile menu and show it, or choose its item (number or text)", Dock},
      {"menu", "[ITEM]", "show the menu bar, or choose an item (text, or menu and item numbers)", Menu},
      {"show", "", "click the application's Dock icon", Show},
      {"form", "", "show the front window: every visible control, its value, whether it is active", Form},
      {"click", "CONTROL", "click a control: #N from form, its ID (OPTG 11) or its title",
       [](const Arguments& w) { return Click(w, "click"); }},
      {"choose", "CONTROL ITEM", "choose an item of a popup button (number or text)", Choose},
      {"focus", "CONTROL", "click a hot key field, so that press types into it",
       [](const Arguments& w) { return Click(w, "focus"); }},
      {"press", "KEY", "press a key, e.g. press f5 in a focused hot key field", PressCommand},
      {"ok", "", "press the front window's default button (OK)",
       [](const Arguments& w) { return Button(w, "ok", &user::WindowView::defaultButton); }},
      {"cancel", "", "press the front window's cancel button (Cancel)",
       [](const Arguments& w) { return Button(w, "cancel", &user::WindowView::cancelButton); }},
      {"close", "", "click the front window's close box", Close},
      {"session", "[out|in]", "show whether the login session is active, or switch it out or back in", Session},
      {"plug", "[KIND[:PORTS]]", "plug the switch back in, or plug in another: hid[:2-4], usb[:2|4]", Plug},
      {"unplug", "", "unplug the switch", Unplug},
      {"computer", "PORT on|off", "turn the computer on a port on or off (the switch lists only the ports whose computer is on)",
       Computer},
      {"hang", "", "the switch stops answering the commands sent to it (until another is plugged in)", Hang},
      {"switch", "", "show the simulated switch's own state: ports, options", Switch},
      {"quit", "", "quit Orrendel (so does the end of input)", Quit},
  };
  return commands;
}

}  // namespace

Reply PerformCommand(std::string_view line) {
  std::optional<Arguments> words = Words(line);
  if (!words) return Say(LocalizedText("a quoted word has no closing quote"));
  // A blank line, or a line of blanks, is answered with nothing.
  if (words->empty()) return Reply{};
  // Only the command's name may be typed in any case; the other words are passed on unchanged,
  // because a control's signature is compared exactly.
  const Command* command = Find(Lower(words->front()));
  if (!command) {
    std::string names;
    for (const Command& each : Commands()) names += std::string(names.empty() ? "" : " ") + each.name;
    return Say(LocalizedText("unknown command '%s'; commands: %s", {words->front(), names}));
  }
  return command->perform(*words);
}

// Used by the console's Tab completion, in the table's order. The names are copied, so the caller
// may keep or change the list.
std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const Command& command : Commands()) names.emplace_back(command.name);
  return names;
}

}  // namespace platform::console
