#include "launch/DockImageFile.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>

#include "carbon/UserSide.h"

namespace platform::launch {
namespace {

// libpng reports errors through a long jump; everything it owns is released by the caller.
bool WriteRows(FILE* out, const ARGBImage& image) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row(static_cast<size_t>(image.width) * 4);
  bool written = false;
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, out);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const uint32_t pixel = image.pixels[static_cast<size_t>(y) * image.width + x];
        png_byte* rgba = &row[static_cast<size_t>(x) * 4];
        rgba[0] = (pixel >> 16) & 0xFF;
        rgba[1] = (pixel >> 8) & 0xFF;
        rgba[2] = pixel & 0xFF;
        rgba[3] = pixel >> 24;
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
    written = true;
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  return written;
}

}  // namespace

bool WritePNG(const std::string& file, const ARGBImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
    return false;
  const std::string temporary = file + ".tmp" + std::to_string(getpid());
  FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) return false;
  bool written = WriteRows(out, image);
  written = std::fclose(out) == 0 && written;
  if (written && std::rename(temporary.c_str(), file.c_str()) == 0) return true;
  std::remove(temporary.c_str());
  return false;
}

void StartDockImageFile(const std::string& file) {
  user::OnDockTileChange([file] {
    if (!WritePNG(file, ShownDockTile()))
      std::fprintf(stderr, "Orrendel: could not write the Dock tile image to %s\n", file.c_str());
  });
}

}  // namespace platform::launch
