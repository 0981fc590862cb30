/*
 * Checks how the tile's place is written to and read from the file tile-position in a state
 * folder, with GTK running on a display. The fixture hands each test a new folder and a new X
 * server, and the tests pass the folder and a tile size of 128 to the functions under test. Stderr
 * is captured around the calls, because whether a message is printed, and its exact words, is part
 * of the result.
 */
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "StderrCapture.h"
#include "TemporaryDirectory.h"
#include "XvfbServer.h"
#include "frontends/gtk/TilePosition.h"

namespace fs = std::filesystem;
using platform::gtk::TilePosition;

namespace {

std::string Read(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// A state folder of the test's own, on an X server of 1024×768.
class TilePositionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temporary.path.empty());
    // The server has to be up before gtk_init_check, which opens the default display and fails
    // where there is none.
    START_XVFB_IN_FIXTURE(server);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }

  // The fixture makes neither "state" nor the folder in it, so the first test's save has to make
  // both.
  std::string Folder() const { return (temporary.path / "state" / "orrendel").string(); }
  fs::path File() const { return fs::path(Folder()) / "tile-position"; }

  TemporaryDirectory temporary;
  std::unique_ptr<XvfbServer> server;
};

TEST_F(TilePositionTest, APlaceKeptIsThePlaceLoaded) {
  EXPECT_EQ(platform::gtk::TilePositionFile(Folder()), File().string());
  StderrCapture errors;
  EXPECT_FALSE(platform::gtk::LoadTilePosition(Folder(), gdk_display_get_default(), 128)) << "nothing kept yet";
  ASSERT_TRUE(platform::gtk::SaveTilePosition(Folder(), {300, 200}));
  EXPECT_EQ(Read(File()), "300 200\n");
  const std::optional<TilePosition> loaded = platform::gtk::LoadTilePosition(Folder(), gdk_display_get_default(), 128);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->x, 300);
  EXPECT_EQ(loaded->y, 200);
  EXPECT_EQ(errors.Stop(), "");
}

TEST_F(TilePositionTest, AFileThatIsNoPlaceIsNotUsedAndAPlaceOffTheMonitorComesBackOntoIt) {
  const std::string unreadable = "Orrendel: the tile's place in " + File().string() +
                                 " is not \"x y\"; the tile starts where it would\n";
  // The tile stays whole on the monitor while x is in 0 to 896 (1024 - 128) and y in 0 to 640 (768
  // - 128). Each coordinate is held to its range by itself: "10 5000" keeps x at 10 and brings y
  // to 640.
  const struct {
    const char* contents;
    std::optional<std::pair<int, int>> place;  // on the 1024×768 monitor, the tile 128×128
    // Only whether this is empty counts: any text means that the message in unreadable is
    // expected.
    const char* message;
  } cases[] = {
      {"10 20", std::pair{10, 20}, ""},
      {"896 640\n", std::pair{896, 640}, ""},      // the bottom right corner, wholly shown
      {"-5 20\n", std::pair{0, 20}, ""},           // left of the monitor
      {"1024 20\n", std::pair{896, 20}, ""},       // right of it
      {"10 5000\n", std::pair{10, 640}, ""},       // below it
      {"1000 700\n", std::pair{896, 640}, ""},     // partly on it
      {"1800 1000\n", std::pair{896, 640}, ""},    // kept on a larger screen
      {"-3000 -3000\n", std::pair{0, 0}, ""},      // on a monitor since unplugged
      {"", std::nullopt, "x"},
      {"10", std::nullopt, "x"},
      {"10 20 30\n", std::nullopt, "x"},
      {"ten twenty\n", std::nullopt, "x"},
      {"10  20\n", std::nullopt, "x"},
      {"99999999999 20\n", std::nullopt, "x"},
      {"10 20\n\n", std::nullopt, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contents);
    fs::create_directories(File().parent_path());
    TemporaryDirectory::Write(File(), c.contents);
    // A new capture for each case, so the text compared comes from one load alone.
    StderrCapture errors;
    const std::optional<TilePosition> loaded = platform::gtk::LoadTilePosition(Folder(), gdk_display_get_default(), 128);
    EXPECT_EQ(loaded ? std::optional(std::pair{loaded->x, loaded->y}) : std::nullopt, c.place);
    EXPECT_EQ(errors.Stop(), *c.message ? unreadable : "");
    EXPECT_EQ(Read(File()), c.contents) << "left as it was";
  }
}

TEST_F(TilePositionTest, AFolderThatCannotBeMadeIsReported) {
  fs::create_directories(temporary.path / "state");
  // A plain file at the folder's path makes creating the folder fail, and the system's words for
  // that end the message.
  TemporaryDirectory::Write(temporary.path / "state" / "orrendel", "a file where the folder goes");
  StderrCapture errors;
  EXPECT_FALSE(platform::gtk::SaveTilePosition(Folder(), {1, 2}));
  EXPECT_EQ(errors.Stop(), "Orrendel: the tile's place cannot be kept in " + (temporary.path / "state" / "orrendel").string() +
                               ": Not a directory\n");
}

}  // namespace
