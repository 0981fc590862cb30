/*
 * Builds windows, menus and menu bars from small nibs written by the tests and checks both the
 * results and what is left after a failure. The fixture makes a fresh bundle in a temporary
 * directory the main bundle; Open writes the given objects to its "test" nib and returns a
 * reference, from which the objects are created by name. A test disposes its nib reference and
 * everything it made, because the fixture's destructor counts the windows, controls, nib
 * references and strings still alive. Statuses are injected by call name to reach failures that no
 * nib text could cause.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Locale.h"
#include "carbon/Controls.h"
#include "carbon/Menus.h"
#include "carbon/Nibs.h"
#include "carbon/UserSide.h"
#include "carbon/Windows.h"
#include "corefoundation/CFBundle.h"
#include "corefoundation/CFString.h"
#include "system/Faults.h"
#include "system/LiveObjects.h"

using testing::ElementsAre;

namespace fs = std::filesystem;
namespace user = platform::user;

namespace {

// A bundle of its own in a fresh directory, made the main bundle, holding the nibs written to it.
class Nibs : public testing::Test {
 protected:
  Nibs() {
    // A writable array and not a pointer to a literal, because mkdtemp writes the chosen name over
    // the X characters.
    char pattern[] = "/tmp/orrendel-nibs-XXXXXX";
    root = mkdtemp(pattern);
    resources = root / "Fixture.app" / "Contents" / "Resources";
    fs::create_directories(resources);
    // Comes after the directories are made, so the bundle exists when it becomes the main one.
    platform::bundle::SetMainBundle((root / "Fixture.app").c_str());
  }
  // Runs after the test body, so an object that a test forgot to release fails here, even if
  // everything the test itself checked went well. Menus are not counted here; the tests that make
  // them check them on their own.
  ~Nibs() override {
    fs::remove_all(root);
    EXPECT_EQ(platform::live::Count("Window"), 0u);
    EXPECT_EQ(platform::live::Count("Control"), 0u);
    EXPECT_EQ(platform::live::Count("IBNibRef"), 0u);
    EXPECT_EQ(platform::live::Count("CFString"), 0u);
    EXPECT_EQ(platform::live::Misuses(), 0u);
  }

  void Write(const std::string& name, const std::string& content) {
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // nib reference is made from it.
    std::ofstream(resources / (name + ".nib")) << content;
  }

  // The nib "test" holding the given objects.
  IBNibRef Open(const std::string& objects) {
    // Each call replaces the same file, which lets a test go through many nibs in a loop. The
    // caller owns the reference and disposes it.
    Write("test", "<nib>" + objects + "</nib>");
    IBNibRef nib = nullptr;
    EXPECT_EQ(CreateNibReference(CFSTR("test"), &nib), noErr);
    return nib;
  }

  fs::path root, resources;
};

TEST_F(Nibs, ANibThatCannotBeFoundOrReadFails) {
  IBNibRef nib = nullptr;
  EXPECT_EQ(CreateNibReference(CFSTR("missing"), &nib), fnfErr);
  EXPECT_EQ(CreateNibReference(CFSTR("../Resources/missing"), &nib), fnfErr);

  // A file that exists but isn't a nib gives another status than one that is missing. The list
  // covers an empty file, broken XML, plain text, a wrong root element and two roots.
  const std::pair<const char*, const char*> unreadable[] = {
      {"empty", ""},
      {"broken", "<nib><menu name=\"M\"></nib>"},
      {"text", "not a nib at all"},
      {"other", "<xib></xib>"},
      {"two", "<nib></nib><nib></nib>"},
  };
  for (const auto& [name, content] : unreadable) {
    SCOPED_TRACE(name);
    Write(name, content);
    CFStringRef string = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
    EXPECT_EQ(CreateNibReference(string, &nib), kIBCarbonRuntimeCantFindNibFile);
    CFRelease(string);
  }
  // The variable served every failing call above, so none of them wrote to it.
  EXPECT_EQ(nib, nullptr);

  // An empty nib is valid: it opens, and fails only when an object is asked of it. The failures
  // below thus come from the missing bundle and the injected status.
  Write("good", "<nib/>");
  platform::bundle::SetMainBundle(nullptr);
  EXPECT_EQ(CreateNibReference(CFSTR("good"), &nib), fnfErr) << "no main bundle";
  platform::bundle::SetMainBundle((root / "Fixture.app").c_str());
  platform::faults::Inject("CreateNibReference", memFullErr);
  EXPECT_EQ(CreateNibReference(CFSTR("good"), &nib), memFullErr);
  // The injected status is used up by the call before, so the same nib now opens.
  ASSERT_EQ(CreateNibReference(CFSTR("good"), &nib), noErr);
  DisposeNibReference(nib);
}

TEST_F(Nibs, ANibOver16MiBOrNotARegularFileIsNotRead) {
  // 16 << 20 is 16,777,216 bytes. The nib text takes 27 of them and spaces fill the rest;
  // whitespace after the root element is still valid XML, so only the size tells the two files
  // apart.
  const size_t limit = size_t{16} << 20;
  const std::string nibText = "<nib><menu name=\"M\"/></nib>";
  IBNibRef nib = nullptr;
  Write("largest", nibText + std::string(limit - nibText.size(), ' '));
  ASSERT_EQ(CreateNibReference(CFSTR("largest"), &nib), noErr) << "16 MiB, the largest read";
  DisposeNibReference(nib);
  nib = nullptr;
  Write("large", nibText + std::string(limit + 1 - nibText.size(), ' '));
  EXPECT_EQ(CreateNibReference(CFSTR("large"), &nib), kIBCarbonRuntimeCantFindNibFile) << "one byte more";
  // Opening a FIFO for reading normally blocks until someone writes to it, so a reader that didn't
  // look at the kind of file first would hang the test here.
  ASSERT_EQ(mkfifo((resources / "fifo.nib").c_str(), 0644), 0);
  EXPECT_EQ(CreateNibReference(CFSTR("fifo"), &nib), kIBCarbonRuntimeCantFindNibFile) << "not waited for";
  EXPECT_EQ(nib, nullptr);
}

TEST_F(Nibs, AnUnknownNameOrAnObjectOfAnotherKindFails) {
  // Holds one menu and one window, so a request can fail in two ways: no object has the name, or
  // the object with that name is of another kind. Each has its own status.
  IBNibRef nib = Open(R"(<menu name="DockMenu" title="x"/><window name="Preferences" frame="0 0 10 10"/>)");
  WindowRef window = nullptr;
  MenuRef menu = nullptr;
  Handle bar = nullptr;
  EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("Settings"), &window), kIBCarbonRuntimeCantFindObject);
  EXPECT_EQ(CreateMenuFromNib(nib, CFSTR("Dock"), &menu), kIBCarbonRuntimeCantFindObject);
  EXPECT_EQ(CreateMenuBarFromNib(nib, CFSTR("MenuBar"), &bar), kIBCarbonRuntimeCantFindObject);
  EXPECT_EQ(SetMenuBarFromNib(nib, CFSTR("MenuBar")), kIBCarbonRuntimeCantFindObject);
  EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("DockMenu"), &window), kIBCarbonRuntimeObjectNotOfRequestedType);
  EXPECT_EQ(CreateMenuFromNib(nib, CFSTR("Preferences"), &menu), kIBCarbonRuntimeObjectNotOfRequestedType);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(menu, nullptr);
  EXPECT_EQ(CreateWindowFromNib(nullptr, CFSTR("Preferences"), &window), paramErr);
  DisposeNibReference(nib);
  // The fixture's destructor doesn't count menus, so it is done here.
  EXPECT_EQ(platform::live::Count("Menu"), 0u);
}

TEST_F(Nibs, AMalformedWindowFailsAndLeavesNothingBehind) {
  // Each case has one fault in an otherwise valid window. Some sit right at a limit: 32000 + 1000
  // = 33000 is past the 32767 of a short, "1O" ends in a letter, the id 4294967296 is 2 to the
  // power 32, and a title width of 10 is one more than its popup's width of 9.
  const std::pair<const char*, const char*> cases[] = {
      {"no frame", R"(<window name="W"/>)"},
      {"short frame", R"(<window name="W" frame="0 0 10"/>)"},
      {"long frame", R"(<window name="W" frame="0 0 10 10 10"/>)"},
      {"negative size", R"(<window name="W" frame="0 0 -10 10"/>)"},
      {"too far", R"(<window name="W" frame="32000 0 1000 10"/>)"},
      {"not a number", R"(<window name="W" frame="0 0 1O 10"/>)"},
      {"unknown class", R"(<window name="W" class="sheet" frame="0 0 10 10"/>)"},
      {"unknown attribute", R"(<window name="W" attributes="closeBox glass" frame="0 0 10 10"/>)"},
      {"stray attribute", R"(<window name="W" frame="0 0 10 10" colour="red"/>)"},
      {"stray element", R"(<window name="W" frame="0 0 10 10"><menu/></window>)"},
      {"stray text", R"(<window name="W" frame="0 0 10 10">hello</window>)"},
      {"unknown kind", R"(<window name="W" frame="0 0 10 10"><control kind="slider" frame="0 0 1 1"/></window>)"},
      {"short signature",
       R"(<window name="W" frame="0 0 10 10"><control kind="pushButton" signature="OPT" frame="0 0 1 1"/></window>)"},
      {"long command",
       R"(<window name="W" frame="0 0 10 10"><control kind="pushButton" command="ok   " frame="0 0 1 1"/></window>)"},
      {"id out of range",
       R"(<window name="W" frame="0 0 10 10"><control kind="pushButton" id="4294967296" frame="0 0 1 1"/></window>)"},
      {"bad flag",
       R"(<window name="W" frame="0 0 10 10"><control kind="pushButton" default="yes" frame="0 0 1 1"/></window>)"},
      {"bad hidden flag",
       R"(<window name="W" frame="0 0 10 10"><control kind="staticText" hidden="1" frame="0 0 1 1"/></window>)"},
      {"title on a text",
       R"(<window name="W" frame="0 0 10 10"><control kind="editText" title="x" frame="0 0 1 1"/></window>)"},
      {"toggle on a button",
       R"(<window name="W" frame="0 0 10 10"><control kind="pushButton" autoToggle="true" frame="0 0 1 1"/></window>)"},
      {"child of a button", R"(<window name="W" frame="0 0 10 10"><control kind="pushButton" frame="0 0 1 1">
         <control kind="pushButton" frame="0 0 1 1"/></control></window>)"},
      {"control in a popup", R"(<window name="W" frame="0 0 10 10"><control kind="popupButton" frame="0 0 1 1">
         <control kind="pushButton" frame="0 0 1 1"/></control></window>)"},
      {"item in a group", R"(<window name="W" frame="0 0 10 10"><control kind="groupBox" frame="0 0 1 1">
         <item text="1"/></control></window>)"},
      {"bad popup item", R"(<window name="W" frame="0 0 10 10"><control kind="popupButton" frame="0 0 1 1">
         <item text="1" attributes="bold"/></control></window>)"},
      {"bad title width",
       R"(<window name="W" frame="0 0 10 10"><control kind="popupButton" titleWidth="wide" frame="0 0 9 9"/></window>)"},
      {"negative title width",
       R"(<window name="W" frame="0 0 10 10"><control kind="popupButton" titleWidth="-1" frame="0 0 9 9"/></window>)"},
      {"title wider than the popup",
       R"(<window name="W" frame="0 0 10 10"><control kind="popupButton" titleWidth="10" frame="0 0 9 9"/></window>)"},
      {"title width out of range",
       R"(<window name="W" frame="0 0 10 10"><control kind="popupButton" titleWidth="32768" frame="0 0 9 9"/></window>)"},
      {"title width on a checkbox",
       R"(<window name="W" frame="0 0 10 10"><control kind="checkBox" titleWidth="1" frame="0 0 9 9"/></window>)"},
      {"deep fault", R"(<window name="W" frame="0 0 10 10"><control kind="groupBox" frame="0 0 1 1">
         <control kind="groupBox" frame="0 0 1 1"><control kind="checkBox" value="x" frame="0 0 1 1"/>
         </control></control></window>)"},
  };
  for (const auto& [name, window] : cases) {
    SCOPED_TRACE(name);
    IBNibRef nib = Open(window);
    WindowRef made = nullptr;
    EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("W"), &made), errCorruptWindowDescription);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(platform::live::Count("Window"), 0u);
    // Popup buttons have menus of their own, so a window that fails must take those with it as
    // well.
    EXPECT_EQ(platform::live::Count("Menu"), 0u);
    DisposeNibReference(nib);
  }
}

// A window of group boxes nested the given number of levels deep.
std::string NestedGroups(int levels) {
  std::string window = R"(<window name="W" frame="0 0 10 10">)";
  // The ids run from 1 on the outermost box to the number of levels on the innermost. For 2
  // levels, box 2 lies in box 1, and asking for the id equal to the depth finds the deepest.
  for (int level = 1; level <= levels; ++level)
    window += R"(<control kind="groupBox" signature="NEST" id=")" + std::to_string(level) + R"(" frame="0 0 1 1">)";
  for (int level = 1; level <= levels; ++level) window += "</control>";
  return window + "</window>";
}

TEST_F(Nibs, ControlsNestedTooDeeplyFailTheWindow) {
  // The first depth is the smallest that is refused. The second is far beyond it, where a walk
  // that went down without checking could exhaust the stack instead of returning a status.
  for (int levels : {kControlMaxNestingDepth + 1, 100000}) {
    SCOPED_TRACE(levels);
    IBNibRef nib = Open(NestedGroups(levels));
    WindowRef made = nullptr;
    EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("W"), &made), errControlNestingTooDeep);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(platform::live::Count("Window"), 0u);
    DisposeNibReference(nib);
  }

  // The limit itself is still allowed, and the deepest control must really be there, not silently
  // dropped.
  IBNibRef nib = Open(NestedGroups(kControlMaxNestingDepth));
  WindowRef window = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("W"), &window), noErr);
  DisposeNibReference(nib);
  ControlRef deepest = nullptr;
  const ControlID id{'NEST', kControlMaxNestingDepth};
  EXPECT_EQ(GetControlByID(window, &id, &deepest), noErr);
  DisposeWindow(window);
}

TEST_F(Nibs, AControlMarkedHiddenIsMadeHiddenUntilItIsShown) {
  IBNibRef nib = Open(R"(<window name="W" frame="0 0 10 10">
      <control kind="staticText" signature="TEST" id="1" text="later" hidden="true" frame="0 0 1 1"/>
      <control kind="staticText" signature="TEST" id="2" text="now" hidden="false" frame="0 0 1 1"/>
      <control kind="staticText" signature="TEST" id="3" text="always" frame="0 0 1 1"/></window>)");
  WindowRef window = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("W"), &window), noErr);
  DisposeNibReference(nib);
  std::vector<bool> visible;
  for (SInt32 number : {1, 2, 3}) {
    const ControlID id{'TEST', number};
    ControlRef control = nullptr;
    ASSERT_EQ(GetControlByID(window, &id, &control), noErr);
    visible.push_back(IsControlVisible(control));
  }
  // Hidden "true" hides the control, "false" is accepted and leaves it visible, and without the
  // attribute it is visible.
  EXPECT_EQ(visible, (std::vector<bool>{false, true, true}));
  DisposeWindow(window);
}

TEST_F(Nibs, AMalformedMenuFailsAndLeavesNothingBehind) {
  // The id 40000 is past 32767, the largest that a menu's 16-bit ID can hold.
  const std::pair<const char*, const char*> cases[] = {
      {"bad command", R"(<menu name="M"><item text="x" command="SPC"/></menu>)"},
      {"bad attribute", R"(<menu name="M"><item text="x" attributes="disabled blinking"/></menu>)"},
      {"stray element", R"(<menu name="M"><window/></menu>)"},
      {"separator text", R"(<menu name="M"><separator text="x"/></menu>)"},
      {"bad id", R"(<menu name="M" id="40000"/>)"},
  };
  for (const auto& [name, menu] : cases) {
    SCOPED_TRACE(name);
    // The faulty menu is used twice: alone, and in a menu bar after the valid menu "A". The bar
    // thus fails with a good menu before the bad one, and the count of menus below shows that the
    // good one is discarded too.
    IBNibRef nib = Open(menu + std::string(R"(<menubar name="B"><menu title="A"/>)") + menu + "</menubar>");
    MenuRef made = nullptr;
    Handle bar = nullptr;
    EXPECT_EQ(CreateMenuFromNib(nib, CFSTR("M"), &made), menuInvalidErr);
    EXPECT_EQ(CreateMenuBarFromNib(nib, CFSTR("B"), &bar), menuInvalidErr);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(bar, nullptr);
    EXPECT_EQ(platform::live::Count("Menu"), 0u);
    EXPECT_EQ(platform::live::Count("MenuBar"), 0u);
    DisposeNibReference(nib);
  }
}

TEST_F(Nibs, AWindowIsBuiltWithEveryControlAndOutlivesItsNib) {
  IBNibRef nib = Open(R"(
    <window name="Dialog" title="Dialog" class="movableModal" attributes="closeBox standardHandler"
            frame="10 20 300 200">
      <control kind="groupBox" signature="GRUP" id="1" title="Group" frame="5 5 290 100">
        <control kind="checkBox" signature="GRUP" id="2" title="Manual" value="1" autoToggle="false"
                 frame="10 10 100 18"/>
        <control kind="popupButton" signature="GRUP" id="3" value="2" frame="10 40 100 22">
          <item text="One"/> <separator/> <item text="Two" command="two " attributes="disabled"/>
        </control>
      </control>
      <control kind="editText" signature="TEXT" id="-7" text="F5" frame="10 120 100 22"/>
      <control kind="staticText" text="seconds" frame="120 120 60 16"/>
      <control kind="pushButton" title="OK" command="ok  " default="true" frame="200 160 80 22"/>
      <control kind="pushButton" title="Cancel" command="not!" cancel="true" frame="110 160 80 22"/>
    </window>)");
  WindowRef window = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("Dialog"), &window), noErr);
  // Disposed before anything is looked at, so all the checks below also prove that the window
  // keeps nothing of the nib.
  DisposeNibReference(nib);

  WindowClass windowClass = 0;
  WindowAttributes attributes = 0;
  GetWindowClass(window, &windowClass);
  GetWindowAttributes(window, &attributes);
  EXPECT_EQ(windowClass, kMovableModalWindowClass);
  EXPECT_EQ(attributes, kWindowCloseBoxAttribute | kWindowStandardHandlerAttribute);
  const user::WindowView view = user::Windows().front();
  EXPECT_EQ(view.title, "Dialog");
  // A window from a nib starts hidden; it is shown further down, before the click.
  EXPECT_FALSE(view.visible);
  // The frame is given as left, top, width and height, while the bounds are edges: "10 20 300 200"
  // gives top 20, left 10, bottom 20 + 200 = 220 and right 10 + 300 = 310.
  EXPECT_EQ(view.bounds.top, 20);
  EXPECT_EQ(view.bounds.left, 10);
  EXPECT_EQ(view.bounds.bottom, 220);
  EXPECT_EQ(view.bounds.right, 310);

  // The controls come in the order of the nib, a container before its children: group, checkbox,
  // popup, field, static text, OK and Cancel. The indices below depend on that order.
  ASSERT_EQ(view.controls.size(), 7u);
  const user::ControlView& group = view.controls[0];
  const user::ControlView& manual = view.controls[1];
  const user::ControlView& popup = view.controls[2];
  const user::ControlView& field = view.controls[3];
  EXPECT_EQ(group.kind, kControlKindGroupBox);
  EXPECT_EQ(group.title, "Group");
  EXPECT_EQ(manual.kind, kControlKindCheckBox);
  EXPECT_EQ(manual.value, 1);
  ControlRef container = nullptr;
  GetSuperControl(manual.control, &container);
  EXPECT_EQ(container, group.control);
  EXPECT_EQ(popup.kind, kControlKindPopupButton);
  // The separator takes a place in the list with an empty text, so "Two" is item 3 and not item 2.
  EXPECT_THAT(popup.items, ElementsAre("One", "", "Two"));
  EXPECT_EQ(popup.value, 2);
  EXPECT_EQ(field.kind, kControlKindEditUnicodeText);
  EXPECT_EQ(field.id.signature, 'TEXT');
  EXPECT_EQ(field.id.id, -7);
  EXPECT_EQ(field.text, "F5");
  EXPECT_EQ(field.bounds.top, 120);
  EXPECT_EQ(field.bounds.left, 10);
  EXPECT_EQ(field.bounds.bottom, 142);
  EXPECT_EQ(field.bounds.right, 110);
  EXPECT_EQ(view.controls[4].kind, kControlKindStaticText);
  EXPECT_EQ(view.controls[4].text, "seconds");
  EXPECT_EQ(view.defaultButton, view.controls[5].control);
  EXPECT_EQ(view.controls[5].command, kHICommandOK);
  EXPECT_EQ(view.cancelButton, view.controls[6].control);
  EXPECT_EQ(view.controls[6].command, kHICommandCancel);

  ShowWindow(window);
  // The click itself succeeds, but with autoToggle off the checkbox keeps its value of 1: changing
  // it is left to the program.
  EXPECT_EQ(user::ClickControl(window, {'GRUP', 2}), noErr);
  EXPECT_EQ(user::Control(window, {'GRUP', 2})->value, 1) << "autoToggle=\"false\"";
  DisposeWindow(window);
}

TEST_F(Nibs, APopupButtonsTitleTakesItsTitleWidth) {
  IBNibRef nib = Open(R"(
    <window name="W" frame="0 0 300 100">
      <control kind="popupButton" signature="POPB" id="1" title="Auto-scan period (seconds):" titleWidth="230"
               frame="10 10 280 22"><item text="5"/></control>
      <control kind="popupButton" signature="POPB" id="2" title="Whole" titleWidth="80" frame="10 40 80 22"/>
      <control kind="popupButton" signature="POPB" id="3" frame="10 70 80 22"/>
    </window>)");
  WindowRef window = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("W"), &window), noErr);
  DisposeNibReference(nib);
  // The second popup's title takes all 80 of its width, the most allowed; one more is refused
  // among the malformed windows. Without the attribute the width is 0.
  const struct {
    SInt32 id;
    const char* title;
    SInt16 titleWidth;
  } expected[] = {{1, "Auto-scan period (seconds):", 230}, {2, "Whole", 80}, {3, "", 0}};
  for (const auto& [id, title, titleWidth] : expected) {
    SCOPED_TRACE(id);
    const std::optional<user::ControlView> popup = user::Control(window, {'POPB', id});
    ASSERT_TRUE(popup.has_value());
    EXPECT_EQ(popup->title, title);
    EXPECT_EQ(popup->titleWidth, titleWidth);
  }
  DisposeWindow(window);
}

TEST_F(Nibs, MenusAndMenuBarsAreBuiltInOrder) {
  IBNibRef nib = Open(R"(
    <menu name="Popup" title="Choices" id="300">
      <item text="A" command="aaaa" attributes="hidden disabled"/> <separator/> <item text="B"/>
    </menu>
    <menubar name="MenuBar">
      <menu title="Orrendel"><item text="Quit Orrendel" command="quit"/></menu>
      <menu title="Window"><item text="Close" command="clos" attributes="disabled autoDisable"/></menu>
    </menubar>)");
  MenuRef menu = nullptr;
  ASSERT_EQ(CreateMenuFromNib(nib, CFSTR("Popup"), &menu), noErr);
  EXPECT_EQ(GetMenuID(menu), 300);
  EXPECT_EQ(CountMenuItems(menu), 3);
  MenuItemAttributes attributes = 0;
  // Items are counted from 1, so this is "A" and the next call reads the separator.
  GetMenuItemAttributes(menu, 1, &attributes);
  EXPECT_EQ(attributes, kMenuItemAttrHidden | kMenuItemAttrDisabled);
  GetMenuItemAttributes(menu, 2, &attributes);
  EXPECT_EQ(attributes, kMenuItemAttrSeparator);
  MenuCommand command = 0;
  GetMenuItemCommandID(menu, 1, &command);
  // The hidden and disabled item still has its command.
  EXPECT_EQ(command, 'aaaa');
  ReleaseMenu(menu);

  Handle bar = nullptr;
  ASSERT_EQ(CreateMenuBarFromNib(nib, CFSTR("MenuBar"), &bar), noErr);
  EXPECT_TRUE(platform::carbon::MenuBarMenus().empty()) << "not installed until SetMenuBar";
  SetMenuBar(bar);
  // The bar stays installed after the handle is disposed, as the two menus read next show.
  DisposeMenuBar(bar);
  ASSERT_EQ(user::MenuBar().size(), 2u);
  EXPECT_EQ(user::MenuBar()[1].title, "Window");

  ASSERT_EQ(SetMenuBarFromNib(nib, CFSTR("MenuBar")), noErr);
  const std::vector<user::MenuView> menus = user::MenuBar();
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_EQ(menus[0].title, "Orrendel");
  EXPECT_EQ(menus[0].items[0].text, "Quit Orrendel");
  EXPECT_EQ(menus[0].items[0].command, kHICommandQuit);
  EXPECT_FALSE(menus[1].items[0].enabled);
  // The popup menu was released above and the first bar's two menus went when it was replaced, so
  // only the two of the new bar remain.
  EXPECT_EQ(platform::live::Count("Menu"), 2u) << "the menus of the menu bar it replaced are gone";

  platform::faults::Inject("SetMenuBarFromNib", memFullErr);
  EXPECT_EQ(SetMenuBarFromNib(nib, CFSTR("MenuBar")), memFullErr);
  DisposeNibReference(nib);
  // Installing a bar without menus is how the tests clear the menu bar; only then does the count
  // of menus reach 0.
  Handle empty = platform::carbon::NewMenuBar({});
  SetMenuBar(empty);
  EXPECT_EQ(platform::live::Count("Menu"), 0u);
  DisposeMenuBar(empty);
}

// Finding and reading a nib, and handing out a window's title, are the platform's own use of
// CoreFoundation: a fault aimed at the program's calls leaves them alone and still waits.
TEST_F(Nibs, TheProgramsCoreFoundationFaultsLeaveNibsAndTitlesAlone) {
  for (const char* call :
       {"CFStringCreateWithCString", "CFBundleGetMainBundle", "CFBundleCopyResourceURL", "CFURLCopyFileSystemPath"}) {
    // Taken before the fault is set, so that the comparison below shows whether making the nib,
    // the window or the title counted as a call of the program.
    const int calls = platform::faults::Calls(call);
    platform::faults::Inject(call, -1);
    // Opening the nib is part of the check: it has to succeed although one of the calls it may
    // need has a fault waiting.
    IBNibRef nib = Open(R"(<window name="W" title="Title" frame="0 0 10 10"/>)");
    ASSERT_NE(nib, nullptr) << call;
    WindowRef window = nullptr;
    EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("W"), &window), noErr) << call;
    DisposeNibReference(nib);
    CFStringRef title = nullptr;
    EXPECT_EQ(CopyWindowTitleAsCFString(window, &title), noErr) << call;
    EXPECT_EQ(platform::faults::Calls(call), calls) << call << " is not the program's call";
    EXPECT_EQ(platform::faults::Check(call), -1) << call << ": the fault still waits for the program";
    EXPECT_EQ(platform::cf::ToUTF8(title), "Title") << call;
    // CFRelease crashes on null, and the title is null if the copy above failed.
    if (title) CFRelease(title);
    DisposeWindow(window);
  }
}

TEST_F(Nibs, AFailingControlCallFailsTheWindowWithItsStatus) {
  IBNibRef nib = Open(R"(<window name="W" frame="0 0 10 10">
      <control kind="checkBox" frame="0 0 1 1"/><control kind="pushButton" frame="0 0 1 1"/></window>)");
  // The checkbox comes first in the nib, so the window fails when part of it has already been
  // built. The fixture's destructor then checks that no window or control is left.
  platform::faults::Inject("CreatePushButtonControl", memFullErr);
  WindowRef window = nullptr;
  EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("W"), &window), memFullErr);
  EXPECT_EQ(window, nullptr);
  platform::faults::Inject("CreateWindowFromNib", paramErr, 1, nib);
  EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("W"), &window), paramErr);
  // The same nib builds the window now, so neither failure harmed the reference, and no injected
  // status is left over.
  ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("W"), &window), noErr);
  DisposeWindow(window);
  DisposeNibReference(nib);
}

// Each call that building a window or a menu bar makes fails the whole object with its status,
// and leaves nothing behind.
TEST_F(Nibs, EachBuildingCallFailsTheObjectWithItsStatus) {
  // Has a control of each kind but the push button, whose failure the test before covers, so each
  // of the calls listed below is reached while the window is being built.
  IBNibRef nib = Open(R"(<window name="W" frame="0 0 10 10">
      <control kind="groupBox" signature="GRPB" id="1" frame="0 0 5 5">
        <control kind="checkBox" frame="0 0 1 1"/><control kind="popupButton" frame="0 0 1 1"><item text="1"/></control>
      </control>
      <control kind="editText" text="F5" frame="0 0 1 1"/><control kind="staticText" text="s" frame="0 0 1 1"/>
    </window><menubar name="B"><menu title="A"><item text="x"/></menu></menubar>)");
  for (const char* call : {"CreateGroupBoxControl", "CreateCheckBoxControl", "CreatePopupButtonControl",
                           "CreateEditUnicodeTextControl", "CreateStaticTextControl",
                           "GetControlData"}) {
    SCOPED_TRACE(call);
    platform::faults::Inject(call, memFullErr);
    WindowRef window = nullptr;
    const OSStatus status = CreateWindowFromNib(nib, CFSTR("W"), &window);
    EXPECT_EQ(status, memFullErr);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(platform::live::Count("Window"), 0u);
    EXPECT_EQ(platform::live::Count("Menu"), 0u);
    // Keeps a status that wasn't used up from failing the next turn under the wrong name.
    platform::faults::Clear();
  }
  platform::faults::Inject("CreateMenuBarFromNib", memFullErr);
  Handle bar = nullptr;
  EXPECT_EQ(CreateMenuBarFromNib(nib, CFSTR("B"), &bar), memFullErr);
  EXPECT_EQ(bar, nullptr);
  DisposeNibReference(nib);
}

}  // namespace

// Each text of a window and its menus comes from the nib's table in the user's language,
// keyed by the object it belongs to; what no table has stays the nib's English text.
TEST_F(Nibs, TextsComeFromTheNibsTableInTheUsersLanguage) {
  fs::create_directories(resources / "fr.lproj");
  // The table has the nib's own name, "test". A window is keyed by its name, a control by window,
  // signature and id, a popup item by its control plus command or text, and a control without an
  // id by its command or text. Padding is dropped, so the command "two " is found under "two". The
  // menus of a bar are numbered from 1.
  std::ofstream(resources / "fr.lproj" / "test.strings") << R"(
    "Dialog" = "Dialogue";
    "Dialog.GRUP.1" = "Groupe";
    "Dialog.GRUP.2" = "Manuel";
    "Dialog.GRUP.3:One" = "Un";
    "Dialog.GRUP.3.two" = "Deux";
    "Dialog.ok" = "Valider";
    "Dialog:seconds" = "secondes";
    "Popup" = "Choix";
    "Popup.aaaa" = "Premier";
    "Popup:B" = "Second";
    "MenuBar.1" = "Orrendel FR";
    "MenuBar.1.quit" = "Quitter";
    "MenuBar.2:Close" = "Fermer";
    "Dialog:5" = "cinq";
  )";
  IBNibRef nib = Open(R"(
    <window name="Dialog" title="Dialog" frame="0 0 300 200">
      <control kind="groupBox" signature="GRUP" id="1" title="Group" frame="5 5 290 100">
        <control kind="checkBox" signature="GRUP" id="2" title="Manual" frame="10 10 100 18"/>
        <control kind="popupButton" signature="GRUP" id="3" frame="10 40 100 22">
          <item text="One"/> <item text="Two" command="two "/> <item text="Three"/>
        </control>
      </control>
      <control kind="staticText" text="seconds" frame="120 120 60 16"/>
      <control kind="staticText" text="5" frame="190 120 60 16"/>
      <control kind="pushButton" title="OK" command="ok  " frame="200 160 80 22"/>
      <control kind="pushButton" title="Cancel" command="not!" frame="110 160 80 22"/>
    </window>
    <menu name="Popup" title="Choices"><item text="A" command="aaaa"/> <item text="B"/></menu>
    <menubar name="MenuBar">
      <menu title="Orrendel"><item text="Quit Orrendel" command="quit"/></menu>
      <menu title="Window"><item text="Close"/></menu>
    </menubar>)");
  // Set after the nib was opened but before anything is built from it, so the language is looked
  // up when an object is made. The locale fr_FR finds the directory "fr.lproj".
  ScopedLocale locale("fr_FR.UTF-8");
  WindowRef window = nullptr;
  ASSERT_EQ(CreateWindowFromNib(nib, CFSTR("Dialog"), &window), noErr);
  MenuRef menu = nullptr;
  ASSERT_EQ(CreateMenuFromNib(nib, CFSTR("Popup"), &menu), noErr);
  ASSERT_EQ(SetMenuBarFromNib(nib, CFSTR("MenuBar")), noErr);
  DisposeNibReference(nib);

  const user::WindowView view = user::Windows().front();
  EXPECT_EQ(view.title, "Dialogue");
  ASSERT_EQ(view.controls.size(), 7u);
  EXPECT_EQ(view.controls[0].title, "Groupe");
  EXPECT_EQ(view.controls[1].title, "Manuel");
  // "One" is found by its text, having no command, "Two" by its command, and "Three" has no entry
  // and stays as it is.
  EXPECT_THAT(view.controls[2].items, ElementsAre("Un", "Deux", "Three"));
  EXPECT_EQ(view.controls[3].text, "secondes");
  // The table does have an entry for "Dialog:5", put there to show that it is not used.
  EXPECT_EQ(view.controls[4].text, "5") << "a number is not translated";
  EXPECT_EQ(view.controls[5].title, "Valider");
  EXPECT_EQ(view.controls[6].title, "Cancel") << "no entry: the nib's text";
  std::vector<std::string> items;
  // Item numbers start at 1, so the loop includes the count itself. Each text is a copy that the
  // test owns and releases.
  for (MenuItemIndex item = 1; item <= CountMenuItems(menu); ++item) {
    CFStringRef text = nullptr;
    CopyMenuItemTextAsCFString(menu, item, &text);
    items.push_back(platform::cf::ToUTF8(text));
    CFRelease(text);
  }
  EXPECT_THAT(items, ElementsAre("Premier", "Second"));
  ReleaseMenu(menu);
  const std::vector<user::MenuView> bar = user::MenuBar();
  ASSERT_EQ(bar.size(), 2u);
  EXPECT_EQ(bar[0].title, "Orrendel FR");
  EXPECT_EQ(bar[0].items[0].text, "Quitter");
  // There is no entry for "MenuBar.2", only for the item in it, so the title stays English while
  // the item is translated: each text is looked up on its own.
  EXPECT_EQ(bar[1].title, "Window");
  EXPECT_EQ(bar[1].items[0].text, "Fermer");
  DisposeWindow(window);
  // Replaces the translated bar with an empty one, so its menus don't outlive this test and show
  // up in another's count.
  Handle empty = platform::carbon::NewMenuBar({});
  SetMenuBar(empty);
  DisposeMenuBar(empty);
}
