/*
 * Checks the GTK tile that shows an application's Dock tile: its window, picture, accessible name
 * and menu. The fixture loads the Dock menu and the menu bar from the bundle and then makes a tile
 * over them. Most tests change the application's side, call Refresh and read the GTK widgets back.
 * The other way, opening the menu or choosing from it reaches the handler Application, which
 * alters the Dock menu and notes command codes for the tests to compare.
 */
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "../../framework/FourCharCode.h"
#include "BundleMenus.h"
#include "IOKitTesting.h"
#include "IconFiles.h"
#include "TemporaryDirectory.h"
#include "XvfbServer.h"
#include "carbon/Dock.h"
#include "coregraphics/CGImage.h"
#include "carbon/Menus.h"
#include "carbon/Nibs.h"
#include "corefoundation/CFBundle.h"
#include "corefoundation/CFString.h"
#include "frontends/gtk/Tile.h"
#include "iokit/devices/SimulatedHIDSwitch.h"

namespace {

// The bundle's Dock tile menu and menu bar, with an application that answers the populate
// event by changing the menu, and logs the commands it gets.
class TileTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(state.path.empty());
    START_XVFB_IN_FIXTURE(server);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // CreateNibReference looks for "main" in the main bundle, so the bundle has to be set before
    // the menus are loaded.
    platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
    dockMenu = CreateBundleDockMenu();
    ASSERT_NE(dockMenu, nullptr);
    SetApplicationDockTileMenu(dockMenu);
    IBNibRef nib = nullptr;
    ASSERT_EQ(CreateNibReference(CFSTR("main"), &nib), noErr);
    ASSERT_EQ(SetMenuBarFromNib(nib, CFSTR("MenuBar")), noErr);
    DisposeNibReference(nib);
    const EventTypeSpec types[] = {{kEventClassMenu, kEventMenuPopulate}, {kEventClassCommand, kEventCommandProcess}};
    // The fixture goes along as the handler's data, which is how the static Application reaches
    // dockMenu, populates and commands.
    InstallEventHandler(GetApplicationEventTarget(), Application, 2, types, this, nullptr);
    // The path names no file, so the tile has no application icon to fall back on. The picture
    // test counts on this when it expects an empty image after the restore.
    tile = std::make_unique<platform::gtk::Tile>(ORRENDEL_SOURCE_DIR "/no-such-icon.png", true);
  }

  void TearDown() override {
    // The tile goes first, while its display and menus still exist. The menu is then taken from
    // the application before it is released, so that no released menu stays set. TearDown also
    // runs after a SetUp that stopped early, when dockMenu may still be null.
    tile.reset();
    SetApplicationDockTileMenu(nullptr);
    if (dockMenu) ReleaseMenu(dockMenu);
  }

  // Ports 1 to 3 exist, port 2 is the current one, port 3 is not available.
  static OSStatus Application(EventHandlerCallRef, EventRef event, void* data) {
    auto* test = static_cast<TileTest*>(data);
    if (GetEventClass(event) == kEventClassMenu) {
      MenuRef menu = nullptr;
      GetEventParameter(event, kEventParamDirectObject, typeMenuRef, nullptr, sizeof menu, nullptr, &menu);
      // Other menus may be populated too; they are left unchanged and uncounted, so populates
      // stands for the Dock menu alone.
      if (menu != test->dockMenu) return noErr;
      ++test->populates;
      // Menu items count from 1 with separators included: 4 is Computer 2, which gets the mark, 5
      // is Computer 3, which is greyed, 6 is hidden and so missing from the list the menu test
      // expects, and 8 gets the new text.
      SetItemMark(menu, 4, checkMark);
      ChangeMenuItemAttributes(menu, 5, kMenuItemAttrDisabled, 0);
      ChangeMenuItemAttributes(menu, 6, kMenuItemAttrHidden, 0);
      SetMenuItemTextWithCFString(menu, 8, CFSTR("Stop Auto-Scan"));
      return noErr;
    }
    // The handler is installed for two kinds of event, so what is not a menu event here is a
    // command.
    HICommandExtended command{};
    GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command);
    test->commands.push_back(Code(command.commandID));
    return noErr;
  }

  // One row of an open menu as a person sees it; the defaulted comparison lets whole menus be
  // compared as vectors.
  struct Item {
    std::string text;
    bool checked, sensitive;
    bool operator==(const Item&) const = default;
  };
  static std::vector<Item> Items(GtkWidget* menu) {
    std::vector<Item> items;
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* child = children; child; child = child->next) {
      GtkWidget* widget = GTK_WIDGET(child->data);
      if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
        // A separator has no label to read, so it gets a fixed row.
        items.push_back({"-", false, true});
        continue;
      }
      // Only a check menu item has an active state, so the type is tested before the cast; a plain
      // item counts as unchecked.
      const bool checked = GTK_IS_CHECK_MENU_ITEM(widget) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
      items.push_back({gtk_menu_item_get_label(GTK_MENU_ITEM(widget)), checked, gtk_widget_get_sensitive(widget) != 0});
    }
    // The list is the caller's to free, but the widgets in it belong to the menu. That is why Nth
    // can return one after freeing its list.
    g_list_free(children);
    return items;
  }
  // Counts from 0 with separators included, as the rows of Items do: 2 is Computer 1 and 6 is Stop
  // Auto-Scan.
  static GtkWidget* Nth(GtkWidget* menu, guint n) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    GtkWidget* widget = GTK_WIDGET(g_list_nth_data(children, n));
    g_list_free(children);
    return widget;
  }

  TemporaryDirectory state;  // the state folder of the tile that keeps its place
  std::unique_ptr<XvfbServer> server;
  MenuRef dockMenu = nullptr;
  std::unique_ptr<platform::gtk::Tile> tile;
  int populates = 0;
  std::vector<std::string> commands;
};

TEST_F(TileTest, TheWindowIsAnUndecoratedTile) {
  GtkWidget* window = tile->Window();
  EXPECT_TRUE(gtk_widget_get_visible(window));
  EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(window)));
  EXPECT_EQ(gtk_window_get_type_hint(GTK_WINDOW(window)), GDK_WINDOW_TYPE_HINT_NORMAL) << "stacked as any window";
  int width = 0, height = 0;
  gtk_widget_get_size_request(window, &width, &height);
  EXPECT_EQ(width, 128);
  EXPECT_EQ(height, 128);
}

TEST_F(TileTest, TheWindowStartsWhereItWasLastMovedTo) {
  // The file has to be there before the second tile is made with this folder; the fixture's own
  // tile was given none.
  TemporaryDirectory::Write(state.path / "tile-position", "321 123\n");
  platform::gtk::Tile kept(ORRENDEL_SOURCE_DIR "/no-such-icon.png", true, state.path.string());
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(kept.Window()), &x, &y);
  EXPECT_EQ(x, 321);
  EXPECT_EQ(y, 123);
}

TEST_F(TileTest, AWindowKeptOffTheMonitorStartsWhollyOnIt) {
  TemporaryDirectory::Write(state.path / "tile-position", "2500 1400\n");  // kept on a larger screen
  platform::gtk::Tile kept(ORRENDEL_SOURCE_DIR "/no-such-icon.png", true, state.path.string());
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(kept.Window()), &x, &y);
  // Each coordinate is held to the screen less the tile: 2500 becomes 896 and 1400 becomes 640.
  EXPECT_EQ(x, 1024 - 128);
  EXPECT_EQ(y, 768 - 128);
}

TEST_F(TileTest, ShowsTheImageTheProgramSetAt128By128) {
  // One opaque colour throughout, so scaling from 64 to 128 cannot change a pixel inside the
  // picture, whatever the filter. The channels all differ, so a swapped order would show.
  std::vector<uint8_t> rgba(64 * 64 * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 0x20;
    rgba[i + 1] = 0x80;
    rgba[i + 2] = 0xE0;
    rgba[i + 3] = 0xFF;
  }
  CGImageRef image = platform::cg::CreateImage(64, 64, rgba);
  ASSERT_EQ(SetApplicationDockTileImage(image), noErr);
  // The test gives up its reference before Refresh, so the picture must be held by the
  // application's tile from here on.
  CGImageRelease(image);
  tile->Refresh();
  // The window's child is itself a container, and the image widget is inside that.
  GtkWidget* shown = gtk_bin_get_child(GTK_BIN(gtk_bin_get_child(GTK_BIN(tile->Window()))));
  GdkPixbuf* pixels = gtk_image_get_pixbuf(GTK_IMAGE(shown));
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(pixels), 128);
  EXPECT_EQ(gdk_pixbuf_get_height(pixels), 128);
  // The pixel at row 70, column 70. Rows are stepped by the rowstride, which may be more than 128
  // * 4 bytes.
  const guchar* pixel = gdk_pixbuf_read_pixels(pixels) + 70 * gdk_pixbuf_get_rowstride(pixels) + 70 * 4;
  EXPECT_EQ(std::vector<int>(pixel, pixel + 4), (std::vector<int>{0x20, 0x80, 0xE0, 0xFF}));

  RestoreApplicationDockTileImage();
  tile->Refresh();
  EXPECT_EQ(gtk_image_get_pixbuf(GTK_IMAGE(shown)), nullptr) << "the application's icon: none in this test";
}

// No switch is held here: the application's pictures read as that.
TEST_F(TileTest, TheWindowIsNamedForThePortItsPictureShows) {
  // Refreshes before reading, so that a picture or switch changed since the last call is taken
  // into account.
  const auto name = [&] {
    tile->Refresh();
    return std::string(atk_object_get_name(gtk_widget_get_accessible(tile->Window())));
  };
  EXPECT_EQ(name(), "Orrendel: no switch") << "the application's icon";
  const struct {
    const char* icon;
    const char* name;
  } cases[] = {{"pc1.icns", "Orrendel: Computer 1"}, {"pc2.icns", "Orrendel: Computer 2"},
               {"pc3.icns", "Orrendel: Computer 3"}, {"pc4.icns", "Orrendel: Computer 4"},
               {"tessaline.icns", "Orrendel: no switch"}};
  for (const auto& shown : cases) {
    // The image is made from decoded pixels and carries no file name, so the port can be told only
    // from the picture itself.
    CGImageRef image = platform::cg::CreateImage(128, 128, DecodedIconFamily(BuiltResource(shown.icon)));
    ASSERT_EQ(SetApplicationDockTileImage(image), noErr);
    CGImageRelease(image);
    EXPECT_EQ(name(), shown.name) << shown.icon;
  }
  RestoreApplicationDockTileImage();
  EXPECT_EQ(name(), "Orrendel: no switch") << "the application's icon again";
}

// A switch held whose port the tile does not show yet: nothing is known of it but that it is
// there, so the window reads the application's name alone.
TEST_F(TileTest, WhileASwitchIsHeldAndNoPortShownTheWindowIsNamedForTheApplication) {
  const auto name = [&] {
    tile->Refresh();
    return std::string(atk_object_get_name(gtk_widget_get_accessible(tile->Window())));
  };
  platform::devices::SimulatedHIDSwitch hid;
  hid.Attach();
  io_service_t service = iokit_testing::First(kIOHIDDeviceKey);
  // Opening the device is what counts as holding the switch. At the end the interface is released
  // while hid is still attached, and the name goes back to "no switch".
  auto** device = iokit_testing::Open<IOHIDDeviceInterface122>(service, kIOHIDDeviceUserClientTypeID,
                                                               kIOHIDDeviceInterfaceID122);
  IOObjectRelease(service);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(name(), "Orrendel") << "the application's icon";
  CGImageRef image = platform::cg::CreateImage(128, 128, DecodedIconFamily(BuiltResource("pc2.icns")));
  ASSERT_EQ(SetApplicationDockTileImage(image), noErr);
  CGImageRelease(image);
  EXPECT_EQ(name(), "Orrendel: Computer 2");
  RestoreApplicationDockTileImage();
  EXPECT_EQ(name(), "Orrendel");
  (*device)->Release(device);
  EXPECT_EQ(name(), "Orrendel: no switch") << "once it is let go";
}

TEST_F(TileTest, TheMenuIsTheDockMenuAfterItsPopulateThenTheMenuBar) {
  // The populate event is answered before the rows are built, so the handler's changes are already
  // in the list below. The rows down to Stop Auto-Scan are the Dock menu's; Preferences and Quit
  // come from the menu bar.
  GtkWidget* menu = tile->OpenMenu(nullptr);
  EXPECT_EQ(populates, 1);
  EXPECT_EQ(Items(menu), (std::vector<Item>{{"Orrendel", false, false},
                                            {"-", false, true},
                                            {"Computer 1", false, true},
                                            {"Computer 2", true, true},
                                            {"Computer 3", false, false},
                                            {"-", false, true},
                                            {"Stop Auto-Scan", false, true},
                                            {"-", false, true},
                                            {"Preferences…", false, true},
                                            {"-", false, true},
                                            {"Quit Orrendel", false, true}}));

  // Rows 2, 6 and 8 log SPC1, Auto and pref in that order, and the greyed row 4 must add nothing.
  gtk_menu_item_activate(GTK_MENU_ITEM(Nth(menu, 2)));
  gtk_menu_item_activate(GTK_MENU_ITEM(Nth(menu, 6)));
  gtk_menu_item_activate(GTK_MENU_ITEM(Nth(menu, 8)));
  gtk_menu_item_activate(GTK_MENU_ITEM(Nth(menu, 4)));  // greyed: the person cannot choose it
  EXPECT_EQ(commands, (std::vector<std::string>{"SPC1", "Auto", "pref"}));
  EXPECT_EQ(populates, 1) << "choosing does not open the menu again";
  // Closes the menu and lets GTK finish its pending events before TearDown destroys the tile.
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
  while (g_main_context_iteration(nullptr, FALSE)) continue;
}

}  // namespace
