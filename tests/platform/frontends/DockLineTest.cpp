/*
 * Puts pictures on the simulated Dock tile and checks the console line that describes it, the
 * change notification and the PNG copy on disk. ShowOnTheTile turns RGBA bytes into an image and
 * sets it through the Carbon call, after which DockLine names what it recognises. The tile is
 * shared by the whole process, so an image stays until another replaces it or the application's
 * icon is restored.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>

#include "IconFiles.h"
#include "carbon/Dock.h"
#include "carbon/UserSide.h"
#include "corefoundation/CFBundle.h"
#include "coregraphics/CGImage.h"
#include "Locale.h"
#include "frontends/console/DockLine.h"
#include "launch/DockImageFile.h"

namespace console = platform::console;

namespace {

// The pixels must fill 128 * 128 * 4 = 65536 bytes. A failed ASSERT here leaves only this helper,
// not the calling test.
void ShowOnTheTile(std::vector<uint8_t> rgba) {
  CGImageRef image = platform::cg::CreateImage(128, 128, std::move(rgba));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(SetApplicationDockTileImage(image), noErr);
  CGImageRelease(image);
}

class DockLine : public testing::Test {
 protected:
  DockLine() { platform::bundle::SetMainBundle(ORRENDEL_BUNDLE_DIR); }
};

TEST_F(DockLine, NamesTheBundlesIconTheTileShows) {
  EXPECT_EQ(console::DockLine(false), "Dock: application icon");
  for (int port = 1; port <= 4; ++port) {
    const std::string name = "pc" + std::to_string(port);
    ShowOnTheTile(DecodedIconFamily(BuiltResource(name + ".icns")));
    EXPECT_EQ(console::DockLine(false), "Dock: " + name + " (port " + std::to_string(port) + ")");
  }
  ShowOnTheTile(DecodedIconFamily(BuiltResource("tessaline.icns")));
  EXPECT_EQ(console::DockLine(false), "Dock: default");
  // With true, the label is wrapped in ANSI colour codes, yellow here and bold green for a port's
  // icon, while the "Dock: " prefix stays plain.
  EXPECT_EQ(console::DockLine(true), "Dock: \033[33mdefault\033[0m");
  RestoreApplicationDockTileImage();
  EXPECT_EQ(console::DockLine(false), "Dock: application icon");
}

TEST_F(DockLine, RecognisesAnIconAsAPersonDoesButNotAnotherPicture) {
  std::vector<uint8_t> nearly = DecodedIconFamily(BuiltResource("pc3.icns"));
  // Steps of 7 reach all four channels in turn, and a 0 becomes 1 because subtracting would wrap
  // it to 255.
  for (size_t i = 0; i < nearly.size(); i += 7) nearly[i] = nearly[i] > 0 ? nearly[i] - 1 : 1;
  ShowOnTheTile(nearly);
  EXPECT_EQ(console::DockLine(true), "Dock: \033[1;32mpc3 (port 3)\033[0m");
  ShowOnTheTile(std::vector<uint8_t>(128 * 128 * 4, 0x80));
  EXPECT_EQ(console::DockLine(false), "Dock: an image of no icon");
}

TEST(DockTileChange, EveryImageAndEveryRestoreIsNotifiedAndWrittenToTheFile) {
  int changes = 0;
  platform::user::OnDockTileChange([&] { ++changes; });
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("orrendel-tile-" + std::to_string(getpid()) + ".png");
  platform::launch::StartDockImageFile(file);
  std::vector<uint8_t> picture(128 * 128 * 4, 0);
  // The cast keeps the value modulo 256, so alpha varies too: bytes 3 and 7 are 93 and 217.
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 31);
  ShowOnTheTile(picture);
  EXPECT_EQ(changes, 1);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Nothing waits here, so the file must be complete once the image has been set.
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str()));
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> written(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, written.data(), 0, nullptr));
  EXPECT_EQ(written, picture);

  RestoreApplicationDockTileImage();
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(std::filesystem::exists(file)) << "the application's icon leaves the last image in place";
  std::filesystem::remove(file);
}

}  // namespace

TEST_F(DockLine, SaysWhatTheTileShowsInTheUsersLanguage) {
  ScopedLocale locale("de_DE.UTF-8");
  EXPECT_EQ(console::DockLine(false), "Dock: Programmsymbol");
}
