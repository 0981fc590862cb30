/*
 * Compares the pictures pixel by pixel from their top left corners, without scaling, over the area
 * they share.
 */
#include "Pictures.h"

#include <algorithm>

double OpaqueMatch(GdkPixbuf* shot, const std::string& artFile) {
  GdkPixbuf* art = gdk_pixbuf_new_from_file(artFile.c_str(), nullptr);
  if (!art || !shot || !gdk_pixbuf_get_has_alpha(art)) return 0;
  const int width = std::min(gdk_pixbuf_get_width(art), gdk_pixbuf_get_width(shot));
  const int height = std::min(gdk_pixbuf_get_height(art), gdk_pixbuf_get_height(shot));
  long opaque = 0, same = 0;
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      // The art has alpha, so its pixels take 4 bytes; the shot may lack alpha, so its own channel
      // count gives the step.
      const guchar* a = gdk_pixbuf_read_pixels(art) + row * gdk_pixbuf_get_rowstride(art) + column * 4;
      const guchar* s = gdk_pixbuf_read_pixels(shot) + row * gdk_pixbuf_get_rowstride(shot) +
                        column * gdk_pixbuf_get_n_channels(shot);
      if (a[3] != 0xFF) continue;
      ++opaque;
      if (a[0] == s[0] && a[1] == s[1] && a[2] == s[2]) ++same;
    }
  g_object_unref(art);
  // With no opaque pixel in the shared area the share is 0, which avoids dividing by zero.
  return opaque ? static_cast<double>(same) / opaque : 0;
}
