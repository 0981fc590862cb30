/*
 * Runs the application's tile as a tray item on a private session bus, with the test in the
 * panel's place reading its icon name, icon folder and tooltip. A test sets the dock tile image in
 * the model, refreshes the tile and waits until the panel's side sees the result, because the
 * change travels over the bus. Pictures that match an icon of the bundle are expected by name,
 * without a file; others are expected as a file in a private runtime folder. The later tests check
 * who may own that folder and what is removed from it, and when.
 */
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Eventually.h"
#include "IconFiles.h"
#include "SessionBus.h"
#include "TemporaryDirectory.h"
#include "TrayHost.h"
#include "XvfbServer.h"
#include "carbon/Dock.h"
#include "corefoundation/CFBundle.h"
#include "coregraphics/CGImage.h"
#include "frontends/gtk/Tile.h"

namespace fs = std::filesystem;

namespace {

// The tile as a tray item, on a session bus of the test's own where the test is the panel.
// The tray answers the panel in this thread's main context: the panel asks from a thread of its
// own while the context runs.
class TrayItem : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(runtime.path.empty());
    setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);  // before GLib first reads it
    START_XVFB_IN_FIXTURE(server);
    if (!SessionBus::Installed()) GTEST_SKIP() << "skipped: dbus-daemon is not installed";
    // The bus and the panel's side have to be there before a tile is made, so that the tile finds
    // a watcher to register with.
    bus = std::make_unique<SessionBus>();
    ASSERT_FALSE(bus->Address().empty()) << bus->Problem();
    host = std::make_unique<TrayHost>(bus->Address());
    ASSERT_TRUE(host->Serving()) << "the watcher's name on the bus";
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR);
  }

  // Takes things down in the reverse order of their making, so the tile leaves the bus while the
  // panel and the daemon are still running.
  void TearDown() override {
    tile.reset();
    host.reset();
    bus.reset();
    unsetenv("XDG_RUNTIME_DIR");
  }

  void StartTile() {
    tile = std::make_unique<platform::gtk::Tile>(ORRENDEL_SOURCE_DIR "/no-such-icon.png", false);
    // Registration needs answers from the bus, so it is waited for with the main context running.
    ASSERT_TRUE(PanelSees([&] { return host->Item().has_value(); })) << "no item registered";
  }

  // Eventually, as the panel asks.
  static bool PanelSees(const std::function<bool()>& seen) {
    std::future<bool> asked = std::async(std::launch::async, [&] { return Eventually(seen); });
    // The short wait keeps this loop from spinning while the other thread asks; the inner loop
    // then handles everything that is ready. Calling the question directly on this thread would
    // block the very context that has to answer it.
    while (asked.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
    // Getting the result also orders the two threads: what the question stored in the caller's
    // variables may be read from here on, and not before.
    return asked.get();
  }
  // What the panel reads once.
  template <typename Answer>
  static Answer Ask(const std::function<Answer()>& read) {
    Answer answer{};
    // The comma stores the answer and then yields true, so the polling ends after the first read
    // whatever the value was.
    PanelSees([&] { return answer = read(), true; });
    return answer;
  }
  std::string Property(const std::string& name) {
    return Ask<std::string>([&] { return host->ItemString(name); });
  }
  std::string IconFile() {
    return Ask<std::string>([&] { return host->IconFile(); });
  }

  void Show(const std::vector<uint8_t>& rgba) {
    CGImageRef image = platform::cg::CreateImage(128, 128, rgba);
    ASSERT_EQ(SetApplicationDockTileImage(image), noErr);
    // Gives up the test's own reference before Refresh, so the tile has to work from what the
    // model kept.
    CGImageRelease(image);
    tile->Refresh();
  }
  void ShowIcon(const std::string& family) { Show(DecodedIconFamily(BuiltResource(family))); }
  // A picture of no icon of the bundle: the one colour all over.
  void ShowColour(uint8_t red, uint8_t green, uint8_t blue) {
    std::vector<uint8_t> rgba;
    // Four bytes for each of 128 x 128 pixels, 65536 in all, with full alpha so that the colour
    // comes back unchanged from the file.
    for (int i = 0; i < 128 * 128; ++i) rgba.insert(rgba.end(), {red, green, blue, 0xFF});
    Show(rgba);
  }
  // Shown once the panel names a new icon.
  bool NewIconShown(std::string& name) {
    // The parameter goes both ways: it comes in as the name last seen and is overwritten by each
    // poll, hence the copy to compare with. On success it holds the new name, ready for the next
    // call; on a timeout it still equals the old one.
    const std::string before = name;
    return PanelSees([&] { return (name = host->ItemString("IconName")) != before; });
  }

  static int Pictures(const fs::path& folder) {
    int count = 0;
    // Adds 1 for each entry ending in .png and does not look into subfolders. The folder has to
    // exist, as the iterator throws otherwise.
    for (const auto& entry : fs::directory_iterator(folder)) count += entry.path().extension() == ".png";
    return count;
  }
  // symlink_status looks at the path itself and does not follow a link. The mask leaves only the
  // read, write and execute bits to compare.
  static fs::perms Permissions(const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::all; }

  // Declared first and so destroyed last: the runtime folder outlasts everything that may still
  // use it.
  TemporaryDirectory runtime;
  std::unique_ptr<XvfbServer> server;
  std::unique_ptr<SessionBus> bus;
  std::unique_ptr<TrayHost> host;
  std::unique_ptr<platform::gtk::Tile> tile;
};

TEST_F(TrayItem, TheBundlesPicturesAreNamedIconsOfItsThemeAndNoFileIsWritten) {
  StartTile();
  const fs::path theme = fs::path(ORRENDEL_BUNDLE_DIR) / "Contents" / "Resources" / "icons";
  const struct {
    const char* family;  // none: the application's own icon, before the program set one
    const char* name;
    const char* art;
  } cases[] = {{nullptr, "org.orrendel.Orrendel", "tessaline.png"},
               {"pc1.icns", "org.orrendel.Orrendel-pc1", "pc1.png"},
               {"pc2.icns", "org.orrendel.Orrendel-pc2", "pc2.png"},
               {"pc3.icns", "org.orrendel.Orrendel-pc3", "pc3.png"},
               {"pc4.icns", "org.orrendel.Orrendel-pc4", "pc4.png"},
               {"tessaline.icns", "org.orrendel.Orrendel", "tessaline.png"}};
  // The cases build on each other. The first is the state before any image was set, and the last
  // goes from pc4 back to the application's icon, so the original name must return as well.
  for (const auto& shown : cases) {
    SCOPED_TRACE(shown.family ? shown.family : "the application's icon");
    if (shown.family) ShowIcon(shown.family);
    EXPECT_TRUE(PanelSees([&] { return host->ItemString("IconName") == shown.name; })) << Property("IconName");
    EXPECT_EQ(fs::path(Property("IconThemePath")), theme);
    // The right name is not enough: the panel must also find the expected artwork when it looks
    // that name up in the theme folder.
    EXPECT_TRUE(PanelSees([&] { return host->IconShows(shown.art); })) << "as the panel finds it: " << IconFile();
  }
  EXPECT_FALSE(fs::exists(runtime.path / "orrendel")) << "no picture written";
}

TEST_F(TrayItem, APictureOfNoIconIsAFileOfItsOwnInAFolderOfTheUsersAlone) {
  StartTile();
  // Read before the first change, because NewIconShown can only tell a new name from one it was
  // given.
  std::string name = Property("IconName");
  ShowColour(0x20, 0x80, 0xE0);
  ASSERT_TRUE(NewIconShown(name));
  const fs::path folder = runtime.path / "orrendel";
  EXPECT_EQ(fs::path(Property("IconThemePath")), folder);
  EXPECT_EQ(Permissions(folder), fs::perms::owner_all);
  // The process id in the name keeps the files of two running instances apart in the folder they
  // share.
  EXPECT_TRUE(name.starts_with("orrendel-tile-" + std::to_string(getpid()) + "-")) << name;
  const std::string file = IconFile();
  GdkPixbuf* pixels = file.empty() ? nullptr : gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  ASSERT_NE(pixels, nullptr) << "the picture the item names: " << file;
  // The pixel in the middle, row 64 and column 64: 64 whole rows and then 64 x 4 = 256 bytes. The
  // row stride is asked for because rows may be padded.
  const guchar* pixel = gdk_pixbuf_read_pixels(pixels) + 64 * gdk_pixbuf_get_rowstride(pixels) + 64 * 4;
  EXPECT_EQ(std::vector<int>(pixel, pixel + 4), (std::vector<int>{0x20, 0x80, 0xE0, 0xFF}));
  g_object_unref(pixels);

  ShowColour(0x40, 0xC0, 0x40);
  ASSERT_TRUE(NewIconShown(name));
  EXPECT_EQ(Pictures(folder), 1) << "each new one replaces the last";
  ShowIcon("pc3.icns");
  ASSERT_TRUE(NewIconShown(name));
  EXPECT_EQ(name, "org.orrendel.Orrendel-pc3");
  EXPECT_EQ(Pictures(folder), 0) << "the file goes once the picture has a name";

  ShowColour(0x20, 0x80, 0xE0);
  ASSERT_TRUE(NewIconShown(name));
  EXPECT_EQ(Pictures(folder), 1);
  // The tile is still alive here, so the file must go on this call alone and not only when the
  // tile is destroyed.
  tile->RemoveTrayImageFile();  // what the program's exit steps do
  EXPECT_EQ(Pictures(folder), 0);
}

// A panel reads the tooltip with the item's other properties, or alone, and is told when it changes.
TEST_F(TrayItem, ItsToolTipSaysWhatTheTileShows) {
  StartTile();
  // The printed form of a tray tooltip: icon name, list of pictures, title and text, of which only
  // the title is filled in.
  const auto toolTip = [](const std::string& title) { return "('', [], '" + title + "', '')"; };
  std::map<std::string, std::string> all;
  EXPECT_TRUE(PanelSees([&] { return (all = host->AllProperties())["ToolTip"] == toolTip("Orrendel: no switch"); }))
      << all["ToolTip"];
  EXPECT_EQ(all["Title"], "'Orrendel: no switch'") << "the indicator's own properties are all still there";
  EXPECT_EQ(all["IconName"], "'org.orrendel.Orrendel'");
  EXPECT_EQ(all["Id"], "'orrendel'");

  // Counted before the change, so the checks below see only the signals that the new pictures
  // cause.
  const int told = host->SignalsSeen("NewToolTip");
  ShowIcon("pc2.icns");
  EXPECT_TRUE(PanelSees([&] { return host->AllProperties()["ToolTip"] == toolTip("Orrendel: Computer 2"); }));
  EXPECT_EQ(host->SignalsSeen("NewToolTip"), told + 1) << "the panel was told";
  EXPECT_EQ(Ask<std::string>([&] { return host->PrintedProperty("ToolTip"); }), toolTip("Orrendel: Computer 2"));
  EXPECT_EQ(Ask<std::string>([&] { return host->PrintedProperty("Title"); }), "'Orrendel: Computer 2'");

  // Showing pc2 again changes nothing and must send no signal. Waiting for pc3's text afterwards
  // gives a needless signal time to show up in the count.
  ShowIcon("pc2.icns");
  ShowIcon("pc3.icns");
  EXPECT_TRUE(PanelSees([&] { return host->PrintedProperty("ToolTip") == toolTip("Orrendel: Computer 3"); }));
  EXPECT_EQ(host->SignalsSeen("NewToolTip"), told + 2) << "once for each change";
}

// Another session of the same user has an Orrendel of its own, with the same runtime folder.
TEST_F(TrayItem, AnotherRunningOrrendelsPicturesAreLeftAlone) {
  const fs::path folder = runtime.path / "orrendel";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all);
  // Any process id but this one's will do for a file of another instance; one more than our own is
  // certain to differ.
  const fs::path others = folder / ("orrendel-tile-" + std::to_string(getpid() + 1) + "-1.png");
  TemporaryDirectory::Write(others, "another's picture");
  StartTile();
  std::string name = Property("IconName");
  for (uint8_t red : {0x10, 0x90}) {
    ShowColour(red, 0x30, 0x30);
    ASSERT_TRUE(NewIconShown(name));
  }
  // The other instance's file and one of ours: the second colour has replaced the first, so three
  // files would mean that ours was left behind, and one that theirs was removed.
  EXPECT_EQ(Pictures(folder), 2);
  tile.reset();
  EXPECT_EQ(Pictures(folder), 1);
  EXPECT_TRUE(fs::exists(others));
}

// A folder at the shared name that another could have planted: not used; the pictures go to a
// folder of the tile's own, which goes with it.
struct PlantedFolder {
  const char* name;
  // Given the path where the tile would look for its folder, and an empty private folder elsewhere
  // that a link can lead to.
  std::function<void(const fs::path& shared, const fs::path& elsewhere)> plant;
  bool needsRoot = false;  // only root can give a folder to another user
};

// gtest finds this by the argument's type and prints the case's name with it; otherwise it would
// print the raw bytes of the struct.
void PrintTo(const PlantedFolder& planted, std::ostream* out) { *out << planted.name; }

class TrayItemWithAPlantedPicturesFolder : public TrayItem, public testing::WithParamInterface<PlantedFolder> {};

TEST_P(TrayItemWithAPlantedPicturesFolder, IsNotUsed) {
  if (GetParam().needsRoot && geteuid() != 0) GTEST_SKIP() << "skipped: only root can make another user's folder";
  const fs::path shared = runtime.path / "orrendel", elsewhere = runtime.path / "elsewhere";
  fs::create_directory(elsewhere);
  // Private to the user, so that in the link case the link itself is the only thing wrong with the
  // folder.
  fs::permissions(elsewhere, fs::perms::owner_all);
  // Planted before the tile starts, so the tile meets the folder as something that was already
  // there.
  GetParam().plant(shared, elsewhere);
  StartTile();
  std::string name = Property("IconName");
  ShowColour(0x20, 0x80, 0xE0);
  ASSERT_TRUE(NewIconShown(name));
  const fs::path folder = Property("IconThemePath");
  EXPECT_NE(folder, shared);
  EXPECT_EQ(Permissions(folder), fs::perms::owner_all);
  EXPECT_EQ(Pictures(folder), 1);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  // For the link, the folder it leads to has just been checked, so only a real folder is looked
  // into here.
  if (!fs::is_symlink(shared)) {
    EXPECT_TRUE(fs::is_empty(shared)) << "nothing written into the planted folder";
  }
  tile.reset();
  EXPECT_FALSE(fs::exists(folder)) << "the folder of its own goes with it";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, TrayItemWithAPlantedPicturesFolder,
    testing::Values(PlantedFolder{"WritableByAll",
                                  [](const fs::path& shared, const fs::path&) {
                                    fs::create_directory(shared);
                                    // Set as a separate step because the umask would take bits
                                    // away from the mode a folder is created with.
                                    fs::permissions(shared, fs::perms::all);
                                  }},
                    PlantedFolder{"WritableByTheGroup",
                                  [](const fs::path& shared, const fs::path&) {
                                    fs::create_directory(shared);
                                    fs::permissions(shared, fs::perms::owner_all | fs::perms::group_all);
                                  }},
                    PlantedFolder{"ALinkToAFolder",
                                  [](const fs::path& shared, const fs::path& elsewhere) {
                                    fs::create_directory_symlink(elsewhere, shared);
                                  }},
                    PlantedFolder{"AnotherUsers",
                                  [](const fs::path& shared, const fs::path&) {
                                    fs::create_directory(shared);
                                    // The mode is the one the tile accepts, which leaves the owner
                                    // as the only reason to refuse the folder.
                                    fs::permissions(shared, fs::perms::owner_all);
                                    if (chown(shared.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
                                  },
                                  true}),
    [](const testing::TestParamInfo<PlantedFolder>& info) { return std::string(info.param.name); });

}  // namespace
