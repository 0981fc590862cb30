/*
 * Checks that a tile image's RGBA pixels reach a PNG file unchanged, and that a refused write
 * leaves the folder as it was. The fixture provides a folder under the system's temporary
 * directory; WritePNG puts an image there, Read decodes it through libpng, and Contents returns a
 * file's raw bytes. Several tests also count or name the folder's entries, so a leftover temporary
 * file fails them. The last test covers DockImageFileProblem, which judges a file name without
 * being given an image.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "launch/DockImageFile.h"

namespace launch = platform::launch;

namespace {

// GoogleTest builds a new fixture object for each test, so what one test writes is removed before
// the next begins, even after a failed assertion. The process id keeps test processes running side
// by side out of each other's folder.
class DockImageFile : public testing::Test {
 protected:
  DockImageFile() {
    directory = std::filesystem::temp_directory_path() / ("orrendel-dock-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
  }
  ~DockImageFile() override { std::filesystem::remove_all(directory); }

  // The file's pixels, read back with libpng.
  static platform::dock::TileImage Read(const std::string& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
    // The format has to be set between the two libpng calls: the first reads the header, and both
    // PNG_IMAGE_SIZE and the decoding depend on the format. A 3 by 2 image then needs 3 * 2 * 4 =
    // 24 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
    return {image.width, image.height, std::vector<uint8_t>(rgba.begin(), rgba.end()), 0};
  }

  std::filesystem::path directory;
};

TEST_F(DockImageFile, WritesTheImageAsAPNGWithItsTransparency) {
  // Partly transparent pixels show whether colours are stored as given: multiplied by its alpha,
  // the 0xFF at alpha 0x80 would come back as 0x80.
  const platform::dock::TileImage image{3,
                                        2,
                                        {0x10, 0x20, 0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0,    0,
                                         0xFF, 0,    0,    0xFF, 0,    0xFF, 0,    0xFF, 0, 0, 0xFF, 0x40},
                                        1};
  const std::string file = directory / "tile.png";
  ASSERT_TRUE(launch::WritePNG(file, image));
  const platform::dock::TileImage read = Read(file);
  EXPECT_EQ(read.width, 3u);
  EXPECT_EQ(read.height, 2u);
  EXPECT_EQ(read.rgba, image.rgba);
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    EXPECT_EQ(entry.path().filename(), "tile.png") << "no temporary file is left";
}

TEST_F(DockImageFile, ReplacesTheFileWhole) {
  const std::string file = directory / "tile.png";
  ASSERT_TRUE(launch::WritePNG(file, {1, 1, {0, 0, 0, 0xFF}, 1}));
  ASSERT_TRUE(launch::WritePNG(file, {2, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0, 0xFF}, 2}));
  EXPECT_EQ(Read(file).rgba, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0, 0xFF}));
}

TEST_F(DockImageFile, AnImageThatCannotBeWrittenLeavesTheFileAsItWas) {
  const std::string file = directory / "tile.png";
  { std::ofstream(file) << "before"; }
  // Four pixels need 16 bytes, but only 4 are given.
  EXPECT_FALSE(launch::WritePNG(file, {2, 2, {0, 0, 0, 0xFF}, 1})) << "too few pixels";
  EXPECT_FALSE(launch::WritePNG(file, {0, 0, {}, 1})) << "the application's icon";
  EXPECT_FALSE(launch::WritePNG((directory / "missing" / "tile.png").string(), {1, 1, {0, 0, 0, 0xFF}, 1}));
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "before");
  // The one entry is tile.png, so the failed writes also did not create the missing folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory), {}), 1);
}

std::string Contents(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(DockImageFile, ANameTakenByALinkAFIFOOrAFolderIsNotReplaced) {
  namespace fs = std::filesystem;
  const fs::path target = directory / "target";
  { std::ofstream(target) << "someone else's"; }
  const fs::path link = directory / "link.png", fifo = directory / "fifo.png", folder = directory / "folder.png";
  fs::create_symlink(target, link);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directory(folder);
  // Opening a FIFO for writing normally blocks until a reader appears, so a plain open of fifo.png
  // would hang the test here.
  for (const fs::path& file : {link, fifo, folder})
    EXPECT_FALSE(launch::WritePNG(file, {1, 1, {0, 0, 0, 0xFF}, 1})) << file;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(Contents(target), "someone else's");
  EXPECT_EQ(std::distance(fs::directory_iterator(directory), {}), 4) << "no temporary file is left";
}

TEST_F(DockImageFile, ALinkPlantedBesideTheFileIsNotWrittenThrough) {
  namespace fs = std::filesystem;
  const fs::path target = directory / "target", file = directory / "tile.png";
  { std::ofstream(target) << "someone else's"; }
  // Where a fixed name for the temporary file could be guessed.
  for (const std::string& suffix : {".tmp" + std::to_string(getpid()), std::string(".tmp"), std::string(".new")})
    fs::create_symlink(target, file.string() + suffix);
  // The write must succeed although these names are taken, so it can neither fail on them nor
  // follow them to the target.
  ASSERT_TRUE(launch::WritePNG(file, {1, 1, {0, 0, 0, 0xFF}, 1}));
  EXPECT_EQ(Contents(target), "someone else's");
  EXPECT_EQ(Read(file).rgba, (std::vector<uint8_t>{0, 0, 0, 0xFF}));
  EXPECT_FALSE(fs::is_symlink(file));
  // The mode must be exactly 0644, so a file created for its owner alone would fail here.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(DockImageFile, OnlyAMissingOrRegularFileInAWritableFolderIsAccepted) {
  namespace fs = std::filesystem;
  const fs::path regular = directory / "regular.png", link = directory / "link.png", fifo = directory / "fifo.png";
  { std::ofstream(regular) << "old"; }
  fs::create_symlink(regular, link);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const auto notRegular = [](const fs::path& file) {
    return "--dock-image '" + file.string() + "' is not a regular file; only a regular file is replaced";
  };
  // An empty problem means the name is accepted. The link is refused although it leads to a
  // regular file, and /proc stands for a folder that exists but takes no new files, even from
  // root.
  const struct {
    std::string file;
    std::optional<std::string> problem;
  } cases[] = {
      {(directory / "new.png").string(), std::nullopt},
      {regular.string(), std::nullopt},
      {"", "--dock-image needs a file name"},
      {link.string(), notRegular(link)},
      {fifo.string(), notRegular(fifo)},
      {directory.string(), notRegular(directory)},
      {(directory / "missing" / "tile.png").string(),
       "--dock-image '" + (directory / "missing" / "tile.png").string() + "': '" + (directory / "missing").string() +
           "' is not a directory this program can write to"},
      {"/proc/tile.png", "--dock-image '/proc/tile.png': '/proc' is not a directory this program can write to"},
  };
  for (const auto& c : cases) EXPECT_EQ(launch::DockImageFileProblem(c.file), c.problem) << c.file;
  // The three entries are regular.png, link.png and fifo.png; accepting new.png must not create
  // it.
  EXPECT_EQ(std::distance(fs::directory_iterator(directory), {}), 3) << "the trial leaves nothing";
  EXPECT_EQ(Contents(regular), "old");
}

}  // namespace
