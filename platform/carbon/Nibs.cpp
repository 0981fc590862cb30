/*
 * Turns named objects of a nib's XML into live menus, menu bars and windows. CreateNibReference
 * parses the file once and keeps the document; each later call finds its object by name there and
 * builds it inside BuildFromNib. Every element is read through a Reader, which rejects what it
 * does not know, and every text passes through a Translation before it reaches the toolbox. A
 * fault throws Failure, the builders that own a half-made menu or window release it on the way
 * out, and BuildFromNib turns the Failure into the returned status. The nib reference must stay
 * alive during a build, since the XML nodes only point into its document.
 */
#include "carbon/Nibs.h"

#include <charconv>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "carbon/Menus.h"
#include "corefoundation/CFBundle.h"
#include "corefoundation/CFString.h"
#include "corefoundation/CFURL.h"
#include "system/Faults.h"
#include "system/FileContents.h"
#include "system/LiveObjects.h"

// Owns the parsed XML. The pugi nodes handed to the builders are only handles into this document,
// so none may be kept beyond the reference.
struct OpaqueIBNibRef {
  pugi::xml_document document;
  std::string name;  // the nib's, which names its strings tables
};

namespace {

// The kind under which references are recorded as live; Created, Use and Released must all be
// given the same one.
constexpr const char* kNibRef = "IBNibRef";

// Building an object stops at the first failure with its status.
struct Failure {
  OSStatus status;
};

// The null test comes first, so a null reference is refused without asking the register. Find
// relies on this before it touches the document.
bool Live(IBNibRef nib) { return nib && platform::live::Use(kNibRef, nib); }

// Throws for any status but noErr, so it may only be called beneath a try that catches Failure,
// which BuildFromNib provides for all builders.
void Check(OSStatus status) {
  if (status != noErr) throw Failure{status};
}

// A string made from the nib's UTF-8 text, released at the end of the scope.
class Text {
 public:
  // Throws the caller's status when the text cannot be made into a string. The destructor does not
  // run in that case, so CFRelease never sees a null string.
  Text(const char* utf8, OSStatus malformed) {
    platform::faults::InternalUse internal;
    string = CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8);
    if (!string) throw Failure{malformed};
  }
  ~Text() { CFRelease(string); }
  // Two copies would each release the one string, so copying is ruled out.
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  // Lends the string without a reference. A Text written directly as an argument lives until that
  // call returns, which is long enough for the callee to retain or copy it.
  operator CFStringRef() const { return string; }

 private:
  CFStringRef string;
};

// The texts of a nib's objects in the user's language: each language has a strings table of
// the nib's name (Resources/<language>.lproj/main.strings for main.nib), whose keys name the
// object a text belongs to, so that they stay when the nib changes around it:
//   "Preferences"               a window's or named menu's title, by its name
//   "Preferences.OPTG.12"       a control's title or text, by its signature and ID
//   "Preferences.ok"            else a control's or menu item's by its command
//   "Preferences:Computer 1:"   else by its English text, within the window or menu
//   "Preferences.OPTG.20:esc"   a popup's item, within the popup
//   "MenuBar.1"                 the first menu of the menu bar "MenuBar", and so on
// A text without a letter (a number, nothing) is not translated.
class Translation {
 public:
  explicit Translation(std::string nib) : table(std::move(nib)) {}

  // The key of an object of the owner: its identifier, else its English text.
  static std::string KeyOf(const std::string& owner, const std::string& identifier, const char* english) {
    // With owner "Preferences", identifier "OPTG.12" gives "Preferences.OPTG.12"; an empty
    // identifier and the text "Buzzer" give "Preferences:Buzzer". The different separators keep
    // the two forms apart.
    return identifier.empty() ? owner + ":" + english : owner + "." + identifier;
  }

  // The text for the key in the user's language; the English text where no table has it.
  std::string Of(const std::string& key, const char* english) const {
    return platform::bundle::LocalizedEntry(table, key, english);
  }

  // A popup's items, the nib's and those set later, are shown through the table by their
  // English texts within the popup, and kept in English.
  void ShowItemsTranslated(MenuRef menu, const std::string& popup) const {
    platform::carbon::ShowItemsTranslated(menu, table, popup);
  }

 private:
  std::string table;
};

// A command's four characters as a key names it, without trailing blanks ('ok  ' → "ok").
std::string CommandName(std::string_view command) {
  // For 'ok  ' the last non-blank is at index 1, so two characters are kept. For nothing but
  // blanks the search gives npos, and npos + 1 wraps to 0, which yields an empty name.
  return std::string(command.substr(0, command.find_last_not_of(' ') + 1));
}

// Pairs a word of the XML with its constant, for the tables given to Named and BitNames.
template <class Value>
struct Name {
  std::string_view name;
  Value value;
};

// Reads one nib element; every fault in it is reported with the kind's own status.
class Reader {
 public:
  // Refuses any attribute outside the given list, so a misspelt attribute fails the build instead
  // of being silently ignored. A new attribute must be added to its element's list as well as
  // read.
  Reader(pugi::xml_node node, OSStatus malformed, const std::vector<std::string_view>& attributes)
      : node(node), malformed(malformed) {
    for (pugi::xml_attribute attribute : node.attributes()) {
      bool known = false;
      for (std::string_view allowed : attributes) known = known || allowed == attribute.name();
      if (!known) Fail();
    }
  }

  // Being noreturn, it lets the readers below end in a failure without returning a value.
  [[noreturn]] void Fail() const { throw Failure{malformed}; }

  // Tells a missing attribute from an empty one, which String cannot do.
  bool Has(const char* name) const { return static_cast<bool>(node.attribute(name)); }

  // A missing attribute reads as an empty string rather than null.
  const char* String(const char* name) const { return node.attribute(name).value(); }

  // The length is counted in bytes of UTF-8, so trailing blanks must be written out. The first
  // character ends up in the highest byte: "ok  " becomes 0x6F6B2020.
  OSType FourCharCode(const char* name) const {
    const std::string_view text = String(name);
    if (text.size() != 4) Fail();
    OSType code = 0;
    // Without the cast, a byte above 0x7F could be sign-extended and overwrite the characters
    // already shifted up.
    for (char c : text) code = code << 8 | static_cast<unsigned char>(c);
    return code;
  }

  // The whole text must be one number in the range of Integer. Empty text, "12a", " 12" and "+12"
  // all fail, as does "40000" for a 16-bit type, so nothing is cut down to fit.
  template <class Integer>
  Integer Number(std::string_view text) const {
    Integer value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) Fail();
    return value;
  }

  // The default stands in only for a missing attribute; one that is present but empty or malformed
  // still fails.
  template <class Integer>
  Integer Number(const char* name, Integer absent) const {
    return Has(name) ? Number<Integer>(std::string_view(String(name))) : absent;
  }

  // Takes exactly "true" or "false"; "1" or "True" fails rather than counting as false.
  bool Flag(const char* name, bool absent) const {
    if (!Has(name)) return absent;
    const std::string_view text = String(name);
    if (text != "true" && text != "false") Fail();
    return text == "true";
  }

  // Matches exactly, including case, and fails for a word that is not in the table.
  template <class Value>
  Value Named(std::string_view text, std::initializer_list<Name<Value>> names) const {
    for (const auto& each : names)
      if (each.name == text) return each.value;
    Fail();
  }

  // Space-separated names, each one bit.
  template <class Bits>
  Bits BitNames(const char* name, std::initializer_list<Name<Bits>> names) const {
    // A missing attribute leaves no bits set. "disabled hidden" is cut at the blank into two words
    // and gives 1 | 32 = 33; repeated blanks make empty words, which are skipped, and an unknown
    // word fails.
    Bits bits = 0;
    std::string_view text = String(name);
    while (!text.empty()) {
      const size_t end = text.find(' ');
      const std::string_view word = text.substr(0, end);
      if (!word.empty()) bits |= Named(word, names);
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return bits;
  }

  // "x y width height", each fitting the coordinates.
  Rect Frame() const {
    // A frame has no default, so an element that needs one cannot do without it.
    if (!Has("frame")) Fail();
    int numbers[4];
    std::string_view text = String("frame");
    for (int& number : numbers) {
      const size_t start = text.find_first_not_of(' ');
      if (start == std::string_view::npos) Fail();
      text = text.substr(start);
      const size_t end = text.find(' ');
      number = Number<int>(text.substr(0, end));
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end);
    }
    // Anything but blanks after the fourth number fails, so a fifth number is not dropped
    // unnoticed.
    if (text.find_first_not_of(' ') != std::string_view::npos) Fail();
    const auto [x, y, width, height] = numbers;
    // The edges are tested as well as the origin, because Rect stores the far corner in 16 bits: x
    // 32000 with width 1000 would need a right edge of 33000 and fails, though each number fits by
    // itself.
    const auto fits = [](long value) { return value >= -32768 && value <= 32767; };
    if (width < 0 || height < 0 || !fits(x) || !fits(y) || !fits(long{x} + width) || !fits(long{y} + height))
      Fail();
    // Rect is ordered top, left, bottom, right, so "10 20 300 200" becomes {20, 10, 220, 310}.
    return Rect{static_cast<short>(y), static_cast<short>(x), static_cast<short>(y + height),
                static_cast<short>(x + width)};
  }

  // The element's children, each of one of the named kinds.
  template <class Visit>
  void Children(std::initializer_list<std::string_view> kinds, Visit visit) const {
    // Visits in document order, which fixes the order of items, menus and controls. Children
    // before a faulty one have already been visited when it fails, so callers must be ready to
    // undo partial work.
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) {
        // Blank text is mere indentation between elements; other text is taken for a mistake in
        // the nib.
        if (child.type() == pugi::node_pcdata && std::string_view(child.value()).find_first_not_of(" \t\r\n") !=
                                                     std::string_view::npos)
          Fail();
        continue;
      }
      bool known = false;
      for (std::string_view kind : kinds) known = known || kind == child.name();
      if (!known) Fail();
      visit(child);
    }
  }

  // Public so that the build functions can pass the same status on to the elements and texts
  // inside this one.
  pugi::xml_node node;
  OSStatus malformed;
};

// Appends one item or separator. The faults carry the status of the enclosing object:
// menuInvalidErr in a menu, errCorruptWindowDescription in a popup. A null translation leaves the
// text in English.
void AppendItem(MenuRef menu, pugi::xml_node node, OSStatus malformed, const Translation* translation,
                const std::string& owner) {
  if (std::string_view(node.name()) == "separator") {
    Reader separator(node, malformed, {});
    Check(AppendMenuItemTextWithCFString(menu, nullptr, kMenuItemAttrSeparator, 0, nullptr));
    return;
  }
  Reader item(node, malformed, {"text", "command", "attributes"});
  const MenuItemAttributes attributes =
      item.BitNames<MenuItemAttributes>("attributes", {{"disabled", kMenuItemAttrDisabled},
                                                       {"iconDisabled", kMenuItemAttrIconDisabled},
                                                       {"submenuParentChoosable", kMenuItemAttrSubmenuParentChoosable},
                                                       {"dynamic", kMenuItemAttrDynamic},
                                                       {"notPreviousAlternate", kMenuItemAttrNotPreviousAlternate},
                                                       {"hidden", kMenuItemAttrHidden},
                                                       {"separator", kMenuItemAttrSeparator},
                                                       {"sectionHeader", kMenuItemAttrSectionHeader},
                                                       {"ignoreMeta", kMenuItemAttrIgnoreMeta},
                                                       {"autoRepeat", kMenuItemAttrAutoRepeat},
                                                       {"useVirtualKey", kMenuItemAttrUseVirtualKey},
                                                       {"customDraw", kMenuItemAttrCustomDraw},
                                                       {"includeInCmdKeyMatching", kMenuItemAttrIncludeInCmdKeyMatching},
                                                       {"autoDisable", kMenuItemAttrAutoDisable},
                                                       {"updateSingleItem", kMenuItemAttrUpdateSingleItem}});
  // Command 0 stands for no command, and the item is then keyed by its English text.
  const MenuCommand command = item.Has("command") ? item.FourCharCode("command") : 0;
  const char* english = item.String("text");
  const std::string key = platform::carbon::ItemKey(owner, command, english);
  const std::string text = translation ? translation->Of(key, english) : english;
  Check(AppendMenuItemTextWithCFString(menu, Text(text.c_str(), malformed), attributes, command, nullptr));
}

// The items in the user's language, or in English without a translation.
void AppendItems(MenuRef menu, const Reader& reader, const Translation* translation, const std::string& owner) {
  reader.Children({"item", "separator"},
                  [&](pugi::xml_node child) { AppendItem(menu, child, reader.malformed, translation, owner); });
}

// A popup's items stay in English in its menu; the menu shows them through the table.
void AppendPopupItems(MenuRef menu, const Reader& reader, const Translation& translation, const std::string& popup) {
  // The menu is tied to its table here, and the items are then appended with a null translation so
  // that they stay in English. An item without a command is looked up by its English text, so a
  // translated text stored in the menu would no longer match its key.
  translation.ShowItemsTranslated(menu, popup);
  AppendItems(menu, reader, nullptr, popup);
}

// A new menu with one reference for the caller; its texts are keyed by owner.
MenuRef BuildMenu(pugi::xml_node node, const Translation& translation, const std::string& owner) {
  // The name is accepted but not used here; the caller decides the owner, which is the menu's name
  // for a single menu and its position for one in a menu bar.
  Reader reader(node, menuInvalidErr, {"name", "title", "id"});
  MenuRef menu = nullptr;
  Check(CreateNewMenu(reader.Number<MenuID>("id", 0), 0, &menu));
  // Until the menu is returned nobody else holds it, so a failure in its title or items must
  // release it here before the status travels on.
  try {
    Check(SetMenuTitleWithCFString(menu, Text(translation.Of(owner, reader.String("title")).c_str(), menuInvalidErr)));
    AppendItems(menu, reader, &translation, owner);
  } catch (const Failure&) {
    ReleaseMenu(menu);
    throw;
  }
  return menu;
}

// A new control of its kind with its text in the user's language.
ControlRef NewControl(WindowRef window, const Reader& control, const std::string& text) {
  // Reads everything that can be wrong before the toolbox call that uses it, so a failure in here
  // leaves no control behind.
  const Rect frame = control.Frame();
  const std::string_view kind = control.String("kind");
  const Text shown(text.c_str(), control.malformed);
  ControlRef made = nullptr;
  if (kind == "editText") {
    Check(CreateEditUnicodeTextControl(window, &frame, shown, false, nullptr, &made));
  } else if (kind == "staticText") {
    Check(CreateStaticTextControl(window, &frame, shown, nullptr, &made));
  } else if (kind == "checkBox") {
    Check(CreateCheckBoxControl(window, &frame, shown, 0, control.Flag("autoToggle", true), &made));
  } else if (kind == "popupButton") {
    // The title, left of the menu part, takes at most the whole popup.
    const SInt16 titleWidth = control.Number<SInt16>("titleWidth", 0);
    // For a frame of "20 10 120 22" the title may take 0 to 120.
    if (titleWidth < 0 || titleWidth > frame.right - frame.left) control.Fail();
    Check(CreatePopupButtonControl(window, &frame, shown, 0, false, titleWidth, 0, 0, &made));
  } else if (kind == "pushButton") {
    Check(CreatePushButtonControl(window, &frame, shown, &made));
  } else if (kind == "groupBox") {
    // A missing or unknown kind ends in the branch after this one, which is the only check of the
    // kind's spelling.
    Check(CreateGroupBoxControl(window, &frame, shown, true, &made));
  } else {
    control.Fail();
  }
  return made;
}

// Builds one control and, for a group box, those inside it by recursion. The container is null for
// a control directly in the window. Nothing is undone here on failure: the control was created in
// the window, and BuildWindow disposes that window as a whole.
void BuildControl(WindowRef window, ControlRef container, pugi::xml_node node, const Translation& translation,
                  const std::string& owner) {
  // The kind is read straight from the node because the list of allowed attributes, which Reader
  // needs at once, depends on it.
  const std::string_view kind = node.attribute("kind").value();
  const bool holdsText = kind == "editText" || kind == "staticText";
  std::vector<std::string_view> attributes{"kind",    "signature", "id",    "frame",
                                           "command", "default",   "cancel", "value", "hidden"};
  attributes.push_back(holdsText ? "text" : "title");
  if (kind == "checkBox") attributes.push_back("autoToggle");
  if (kind == "popupButton") attributes.push_back("titleWidth");
  Reader control(node, errCorruptWindowDescription, attributes);
  const char* english = control.String(holdsText ? "text" : "title");
  std::string identifier;
  if (control.Has("signature")) {
    // A signature takes precedence over a command, and a missing id counts as 0: signature "OPTG"
    // with id "12" gives "OPTG.12". Changing either in the nib changes the key, and the text's
    // entries in the strings tables must follow.
    identifier = control.String("signature") + ("." + std::to_string(control.Number<SInt32>("id", 0)));
  } else if (control.Has("command")) {
    identifier = CommandName(control.String("command"));
  }
  const std::string key = Translation::KeyOf(owner, identifier, english);
  ControlRef made = NewControl(window, control, translation.Of(key, english));
  // Only nested controls are embedded explicitly.
  if (container) Check(EmbedControl(made, container));
  // The ID is set even without a signature, with 0 for whichever part is missing.
  const ControlID id{control.Has("signature") ? control.FourCharCode("signature") : 0,
                     control.Number<SInt32>("id", 0)};
  Check(SetControlID(made, &id));
  if (control.Has("command")) Check(SetControlCommandID(made, control.FourCharCode("command")));
  if (control.Flag("default", false)) Check(SetWindowDefaultButton(window, made));
  if (control.Flag("cancel", false)) Check(SetWindowCancelButton(window, made));
  if (kind == "groupBox") {
    // The owner stays the window's name rather than the group's, so moving a control into or out
    // of a group box does not change its key.
    control.Children({"control"}, [&](pugi::xml_node child) { BuildControl(window, made, child, translation, owner); });
  } else if (kind == "popupButton") {
    MenuRef menu = nullptr;
    // The items go into the menu the popup already has; it is the control's, so it is not released
    // here.
    Check(GetControlData(made, kControlEntireControl, kControlPopupButtonMenuRefTag, sizeof menu, &menu, nullptr));
    AppendPopupItems(menu, control, translation, key);
  } else {
    // With no kinds allowed, any element inside such a control fails the build.
    control.Children({}, [](pugi::xml_node) {});
  }
  // Set after the popup's items are in place, because a popup's value is the number of its chosen
  // item, counted from 1.
  if (control.Has("value")) SetControl32BitValue(made, control.Number<SInt32>("value", 0));
  if (control.Flag("hidden", false)) HideControl(made);
}

// A new hidden window that the caller disposes.
WindowRef BuildWindow(pugi::xml_node node, const Translation& translation) {
  // The class, attributes and frame are all read before the window is created, so a fault in them
  // leaves nothing to dispose.
  Reader reader(node, errCorruptWindowDescription, {"name", "title", "class", "attributes", "frame"});
  const WindowClass windowClass =
      reader.Has("class") ? reader.Named<WindowClass>(reader.String("class"), {{"alert", kAlertWindowClass},
                                                                              {"movableAlert", kMovableAlertWindowClass},
                                                                              {"modal", kModalWindowClass},
                                                                              {"movableModal", kMovableModalWindowClass},
                                                                              {"floating", kFloatingWindowClass},
                                                                              {"document", kDocumentWindowClass},
                                                                              {"utility", kUtilityWindowClass},
                                                                              {"plain", kPlainWindowClass}})
                          : kDocumentWindowClass;
  const WindowAttributes attributes =
      reader.BitNames<WindowAttributes>("attributes", {{"closeBox", kWindowCloseBoxAttribute},
                                                       {"collapseBox", kWindowCollapseBoxAttribute},
                                                       {"resizable", kWindowResizableAttribute},
                                                       {"fullZoom", kWindowFullZoomAttribute},
                                                       {"compositing", kWindowCompositingAttribute},
                                                       {"standardHandler", kWindowStandardHandlerAttribute}});
  const Rect frame = reader.Frame();
  WindowRef window = nullptr;
  Check(CreateNewWindow(windowClass, attributes, &frame, &window));
  try {
    // The name is both the key of the title and the owner of the keys of all controls in the
    // window.
    const std::string name = reader.String("name");
    Check(SetWindowTitleWithCFString(
        window, Text(translation.Of(name, reader.String("title")).c_str(), errCorruptWindowDescription)));
    reader.Children({"control"}, [&](pugi::xml_node child) { BuildControl(window, nullptr, child, translation, name); });
  } catch (const Failure&) {
    // Disposes the half-built window together with the controls made so far, then passes the same
    // failure on.
    DisposeWindow(window);
    throw;
  }
  return window;
}

// The named object of the nib, which must be of the given kind.
OSStatus Find(IBNibRef nib, CFStringRef name, std::string_view kind, pugi::xml_node* out) {
  // The liveness test must precede any use of the nib's document.
  if (!Live(nib) || !name) return paramErr;
  const std::string wanted = platform::cf::ToUTF8(name);
  for (pugi::xml_node node : nib->document.document_element().children()) {
    if (node.type() != pugi::node_element || wanted != node.attribute("name").value()) continue;
    // The first object with the name decides: if it is of another kind the search ends, even if a
    // later object of the same name would fit.
    if (kind != node.name()) return kIBCarbonRuntimeObjectNotOfRequestedType;
    *out = node;
    return noErr;
  }
  return kIBCarbonRuntimeCantFindObject;
}

// The path of Name.nib in the main bundle's resources; empty when there is none.
std::string PathOfNib(CFStringRef name) {
  // The bundle comes from a Get function and is not released, while the URL and the path come from
  // Copy functions and are released here.
  platform::faults::InternalUse internal;
  CFBundleRef bundle = CFBundleGetMainBundle();
  if (!bundle) return {};
  CFURLRef url = CFBundleCopyResourceURL(bundle, name, CFSTR("nib"), nullptr);
  if (!url) return {};
  CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
  // Released before the path is tested, so that both ways out are covered.
  CFRelease(url);
  if (!path) return {};
  std::string result = platform::cf::ToUTF8(path);
  CFRelease(path);
  return result;
}

// Counts the top-level elements, because the parser also accepts a document with several.
// Declarations and comments beside the root are not counted.
bool IsNib(const pugi::xml_document& document) {
  int elements = 0;
  for (pugi::xml_node node : document.children()) elements += node.type() == pugi::node_element;
  return elements == 1 && std::string_view(document.document_element().name()) == "nib";
}

// Builds the named object of the kind with build(node), which stops at the first failure.
template <class Build>
OSStatus BuildFromNib(IBNibRef nib, CFStringRef name, std::string_view kind, Build build) {
  // Find's status is returned before build runs, so build can rely on a live reference and a node
  // of the right kind.
  pugi::xml_node node;
  if (OSStatus status = Find(nib, name, kind, &node)) return status;
  try {
    build(node);
    return noErr;
  } catch (const Failure& failure) {
    // Every Failure thrown below ends here, so callers see only a status. The callers store their
    // result as the last step of build, which leaves the output untouched on failure.
    return failure.status;
  }
}

}  // namespace

OSStatus CreateNibReference(CFStringRef inNibName, IBNibRef* outNibRef) {
  if (auto fault = platform::faults::Check("CreateNibReference")) return *fault;
  if (!inNibName || !outNibRef) return paramErr;
  // An empty path means no such resource and gives fnfErr; a file that is found but unreadable or
  // no nib gives kIBCarbonRuntimeCantFindNibFile further down.
  const std::string path = PathOfNib(inNibName);
  if (path.empty()) return fnfErr;
  auto* nib = new OpaqueIBNibRef;
  const std::optional<std::string> contents =
      platform::files::ReadFileContents(path, platform::files::kLargestBundleFile);
  // The parser works on its own copy of the buffer, so the contents may go at the end of this
  // function while the document lives on.
  if (!contents || !nib->document.load_buffer(contents->data(), contents->size()) || !IsNib(nib->document)) {
    delete nib;
    return kIBCarbonRuntimeCantFindNibFile;
  }
  nib->name = platform::cf::ToUTF8(inNibName);
  // Recorded only once the nib is complete, so the failure path above can simply delete it.
  platform::live::Created(kNibRef, nib);
  *outNibRef = nib;
  return noErr;
}

void DisposeNibReference(IBNibRef inNibRef) {
  // A null reference, or one that is no longer recorded as live, is ignored. Taking it off the
  // register before the delete keeps a second call from deleting it twice.
  if (!inNibRef || !platform::live::Released(kNibRef, inNibRef)) return;
  delete inNibRef;
}

OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef* outWindow) {
  if (auto fault = platform::faults::Check("CreateWindowFromNib", inNibRef)) return *fault;
  if (!outWindow) return paramErr;
  // The nib's name is read inside the build function, which runs only after Find has accepted the
  // reference.
  return BuildFromNib(inNibRef, inName, "window",
                      [&](pugi::xml_node node) { *outWindow = BuildWindow(node, Translation(inNibRef->name)); });
}

OSStatus CreateMenuFromNib(IBNibRef inNibRef, CFStringRef inName, MenuRef* outMenuRef) {
  if (auto fault = platform::faults::Check("CreateMenuFromNib", inNibRef)) return *fault;
  if (!outMenuRef) return paramErr;
  // The menu's own name is the key of its title and the owner of its items' keys.
  return BuildFromNib(inNibRef, inName, "menu", [&](pugi::xml_node node) {
    *outMenuRef = BuildMenu(node, Translation(inNibRef->name), node.attribute("name").value());
  });
}

OSStatus CreateMenuBarFromNib(IBNibRef inNibRef, CFStringRef inName, Handle* outMenuBar) {
  if (auto fault = platform::faults::Check("CreateMenuBarFromNib", inNibRef)) return *fault;
  if (!outMenuBar) return paramErr;
  // Declared outside the build function so that the menus made before a failure can still be
  // reached and released.
  std::vector<MenuRef> menus;
  const OSStatus status = BuildFromNib(inNibRef, inName, "menubar", [&](pugi::xml_node node) {
    Reader reader(node, menuInvalidErr, {"name"});
    const Translation translation(inNibRef->name);
    const std::string bar = reader.String("name");
    reader.Children({"menu"}, [&](pugi::xml_node child) {
      // The position is taken before the menu is added, so the first is "MenuBar.1". Reordering
      // the menus in the nib therefore changes their keys.
      menus.push_back(BuildMenu(child, translation, bar + "." + std::to_string(menus.size() + 1)));
    });
    *outMenuBar = platform::carbon::NewMenuBar(menus);
  });
  // Runs on success and failure alike. A finished menu has one reference from BuildMenu and one
  // from the handle; dropping the first leaves the handle as holder. After a failure there is no
  // handle, and this frees the menus already built.
  for (MenuRef menu : menus) ReleaseMenu(menu);
  return status;
}

OSStatus SetMenuBarFromNib(IBNibRef inNibRef, CFStringRef inName) {
  if (auto fault = platform::faults::Check("SetMenuBarFromNib", inNibRef)) return *fault;
  Handle menuBar = nullptr;
  // On failure no handle was made, so there is nothing to dispose and the installed menu bar stays
  // as it was.
  if (OSStatus status = CreateMenuBarFromNib(inNibRef, inName, &menuBar)) return status;
  SetMenuBar(menuBar);
  // The handle was made only for this call. It must be disposed after SetMenuBar, since disposing
  // it gives up its references to the menus.
  DisposeMenuBar(menuBar);
  return noErr;
}
