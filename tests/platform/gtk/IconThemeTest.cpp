/*
 * Looks up the bundle's icons the way a panel does, by name in a theme that searches the bundle's
 * icon folder. Each name must give a full-colour picture equal to its source art and a symbolic
 * variant that takes on whatever colour the panel passes in. The fixture brings up a private X
 * server before GTK is initialised and builds the theme object the lookups share.
 */
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "Pictures.h"
#include "XvfbServer.h"

namespace {

// The bundle's icon theme as a GTK panel reads it, given only the item's icon theme path.
class IconTheme : public testing::Test {
 protected:
  void SetUp() override {
    START_XVFB_IN_FIXTURE(server);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    theme = gtk_icon_theme_new();
    const std::string folder = ORRENDEL_BUNDLE_DIR "/Contents/Resources/icons";
    const gchar* path[] = {folder.c_str()};
    // Replaces the default search path, so an icon installed on the system cannot stand in for one
    // missing from the bundle.
    gtk_icon_theme_set_search_path(theme, path, 1);
    gtk_icon_theme_set_custom_theme(theme, "hicolor");
  }
  void TearDown() override {
    // Still null if SetUp stopped before the theme was made.
    if (theme) g_object_unref(theme);
  }

  std::unique_ptr<XvfbServer> server;
  GtkIconTheme* theme = nullptr;
};

TEST_F(IconTheme, EachPictureIsFoundByItsNameAndHasASymbolicVariantInOneColour) {
  const struct {
    const char* name;
    const char* art;
  } icons[] = {{"org.orrendel.Orrendel", "tessaline.png"},
               {"org.orrendel.Orrendel-pc1", "pc1.png"},
               {"org.orrendel.Orrendel-pc2", "pc2.png"},
               {"org.orrendel.Orrendel-pc3", "pc3.png"},
               {"org.orrendel.Orrendel-pc4", "pc4.png"}};
  for (const auto& icon : icons) {
    SCOPED_TRACE(icon.name);
    // Forces the regular variant, since the same name also has a symbolic one.
    GdkPixbuf* picture = gtk_icon_theme_load_icon(theme, icon.name, 128, GTK_ICON_LOOKUP_FORCE_REGULAR, nullptr);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(OpaqueMatch(picture, ORRENDEL_SOURCE_DIR "/icons/" + std::string(icon.art)), 1.0);
    g_object_unref(picture);

    // A panel that draws symbolic icons asks for the name as it is, and colours it its own way.
    GtkIconInfo* symbolic = gtk_icon_theme_lookup_icon(theme, icon.name, 16, GTK_ICON_LOOKUP_FORCE_SYMBOLIC);
    ASSERT_NE(symbolic, nullptr);
    // The lookup may fall back to a regular icon when no symbolic one exists; the file's suffix
    // shows which was found.
    EXPECT_TRUE(g_str_has_suffix(gtk_icon_info_get_filename(symbolic), "-symbolic.svg"))
        << gtk_icon_info_get_filename(symbolic);
    // Pure red, with the three optional colours left null: a pixel that kept the colour of the
    // file would differ in at least one channel.
    const GdkRGBA red = {1, 0, 0, 1};
    GdkPixbuf* drawn = gtk_icon_info_load_symbolic(symbolic, &red, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(drawn), 16);
    int opaque = 0, notRed = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(drawn); ++y)
      for (int x = 0; x < gdk_pixbuf_get_width(drawn); ++x) {
        // Rows are found by the rowstride because they may be padded; a pixel is four bytes, red,
        // green, blue and alpha.
        const guchar* pixel = gdk_pixbuf_read_pixels(drawn) + y * gdk_pixbuf_get_rowstride(drawn) + x * 4;
        // Partly transparent pixels at smoothed edges are left out, so the colour is judged on
        // solid ones.
        if (pixel[3] != 0xFF) continue;
        ++opaque;
        notRed += pixel[0] != 0xFF || pixel[1] != 0 || pixel[2] != 0;
      }
    // Without a minimum, an empty picture would pass the colour check with nothing to count. At 16
    // by 16 there are 256 pixels, of which more than 40 must be solid.
    EXPECT_GT(opaque, 40) << "something is drawn";
    EXPECT_EQ(notRed, 0) << "all in the panel's colour";
    g_object_unref(drawn);
    g_object_unref(symbolic);
  }
}

}  // namespace
