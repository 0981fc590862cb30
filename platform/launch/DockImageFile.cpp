/*
 * Keeps a PNG file showing the Dock tile's current image. DockImageFileProblem checks the path
 * without writing an image; StartDockImageFile registers a callback that fetches the image at a
 * tile change and passes it to WritePNG. That encodes into a temporary file beside the target and
 * puts it in place only once it is complete.
 */
#include "launch/DockImageFile.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "carbon/UserSide.h"
#include "corefoundation/CFBundle.h"
#include "system/FileContents.h"

namespace platform::launch {
namespace {

// libpng reports errors through a long jump back here; nothing of ours is left behind then.
bool WriteRows(FILE* out, const dock::TileImage& image) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // Volatile because it is changed after setjmp and read after a possible jump back; an ordinary
  // local could then hold either value.
  volatile bool written = false;
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (size_t y = 0; y < image.height; ++y) png_write_row(png, image.rgba.data() + y * image.width * 4);
    png_write_end(png, info);
    written = true;
  }
  // Reached on success and after an error alike; info is null when its creation failed.
  png_destroy_write_struct(&png, info ? &info : nullptr);
  return written;
}

}  // namespace

std::optional<std::string> DockImageFileProblem(const std::string& file) {
  if (file.empty()) return bundle::LocalizedText("--dock-image needs a file name");
  std::filesystem::path directory = std::filesystem::path(file).parent_path();
  // A bare name such as tile.png has no parent path and means the current directory.
  if (directory.empty()) directory = ".";
  std::error_code error;
  std::string temporary;
  // Creating a file is the test of write access; the trial file is removed at once.
  const int trial = std::filesystem::is_directory(directory, error) ? files::CreateBeside(file, temporary) : -1;
  if (trial < 0)
    return bundle::LocalizedText("--dock-image '%s': '%s' is not a directory this program can write to",
                                 {file, directory.string()});
  close(trial);
  unlink(temporary.c_str());
  if (!files::MissingOrRegular(file))
    return bundle::LocalizedText("--dock-image '%s' is not a regular file; only a regular file is replaced", {file});
  return std::nullopt;
}

bool WritePNG(const std::string& file, const dock::TileImage& image) {
  // WriteRows steps through the pixels by these dimensions, so the buffer must match: 64 by 64
  // needs 16384 bytes.
  if (image.width == 0 || image.height == 0 || image.rgba.size() != image.width * image.height * 4) return false;
  std::string temporary;
  const int descriptor = files::CreateBeside(file, temporary);
  if (descriptor < 0) return false;
  // From here fclose also closes the descriptor; only when fdopen fails is it closed by hand.
  FILE* out = fdopen(descriptor, "wb");
  if (!out) {
    close(descriptor);
    unlink(temporary.c_str());
    return false;
  }
  bool written = WriteRows(out, image);
  // fclose comes first in the condition so that it runs even after a failed write, and its own
  // flush error counts as failure.
  written = std::fclose(out) == 0 && written;
  if (written) return files::PutInPlace(temporary, file);
  unlink(temporary.c_str());
  return false;
}

void StartDockImageFile(const std::string& file) {
  user::OnDockTileChange([file] {
    const dock::TileImage image = user::DockTileImage();
    // While the tile shows the application's own icon there is no image to write.
    if (image.rgba.empty()) return;
    if (!WritePNG(file, image))
      std::fprintf(stderr, "Orrendel: could not write the Dock tile image to %s\n", file.c_str());
  });
}

}  // namespace platform::launch
