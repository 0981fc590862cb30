// The settings window as the desktop front end shows it, in every language of the bundle, at
// the desktop's scale and with a larger text: nothing is cut or covered, every control is
// named for assistive technologies, Tab follows the nib's order, and the window is a dialog.
#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Locale.h"
#include "PreferencesWindow.h"
#include "XvfbServer.h"
#include "carbon/Controls.h"
#include "carbon/Menus.h"
#include "carbon/Nibs.h"
#include "carbon/Windows.h"
#include "corefoundation/CFBundle.h"
#include "corefoundation/CFString.h"
#include "carbon/HotKeys.h"
#include "frontends/gtk/FrameLayout.h"
#include "frontends/gtk/HotKeyFields.h"
#include "frontends/gtk/ToolboxView.h"

namespace {

// One way of looking at the window. Its name becomes both a test name suffix and part of a
// screenshot's file name, so it has to suit both.
struct Look {
  const char* language;  // LANG
  int scale;             // GDK_SCALE
  double textScale;      // of the desktop's 96 dpi
  // The suffix may hold letters, digits and underscores, so the text scale is written times ten,
  // without its point, and left out at 1.0. {"de_DE.UTF-8", 1, 1.5} gives "de_scale1_text15", and
  // {"en_US.UTF-8", 2, 1.0} gives "en_scale2".
  std::string Name() const {
    std::string name = std::string(language).substr(0, 2) + "_scale" + std::to_string(scale);
    if (textScale != 1.0) name += "_text" + std::to_string(static_cast<int>(textScale * 10));
    return name;
  }
};

// The bundle's settings window on an X server of the test's own, in the look's language,
// scale and text size, shown and drawn.
void PrintTo(const Look& look, std::ostream* out) { *out << look.Name(); }

// Tests call Open themselves, since the look and the screen differ between them. A failed
// assertion or a skip in Open returns from Open alone, so the caller has to test HasFatalFailure()
// || IsSkipped() before it touches the widgets, which may still be null.
class SettingsWindow : public testing::Test {
 protected:
  // On a screen with room for the window at twice the scale, unless another is asked for.
  void Open(const Look& look, const char* screen = "2560x1600x24") {
    if (!XvfbServer::Installed()) GTEST_SKIP() << "skipped: Xvfb is not installed";
    server = std::make_unique<XvfbServer>(screen);
    ASSERT_TRUE(server->Running()) << server->Problem();
    // The locale and GDK_SCALE have to be in place before gtk_init_check: GDK reads the scale when
    // it opens the display, and a later change would not reach this window.
    locale = std::make_unique<ScopedLocale>(look.language);
    setenv("GDK_SCALE", std::to_string(look.scale).c_str(), 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // GTK counts this setting in 1024ths of a dot per inch: a text scale of 1.0 gives 98304, and
    // 1.5 gives 147456. It is set before the window is built, so the first layout already has the
    // text's size.
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", static_cast<int>(96 * 1024 * look.textScale), nullptr);
    view = std::make_unique<platform::gtk::ToolboxView>();
    LoadPreferencesWindow(&window);
    // The assertions in LoadPreferencesWindow leave that function and no more; without this check
    // a null window could go on to ShowWindow.
    if (HasFatalFailure()) return;
    ShowWindow(window);
    view->Refresh();
    shown = view->WindowWidget(window);
    ASSERT_NE(shown, nullptr);
    content = gtk_bin_get_child(GTK_BIN(shown));
    // Mapping waits on the X server, so these iterations may block until something arrives. The
    // bound counts iterations, not time; if they run out unmapped, the assertion below reports it.
    for (int pass = 0; pass < 1000 && !gtk_widget_get_mapped(content); ++pass) g_main_context_iteration(nullptr, TRUE);
    Settle();
    ASSERT_TRUE(gtk_widget_get_mapped(content));
  }

  // This also runs after a skip or a failed Open, hence the test for a null window. The view goes
  // first, while the window it shows still exists. The locale and the server follow with the
  // fixture's members, and GDK_SCALE is unset so that it does not reach a later test in the
  // process.
  void TearDown() override {
    view.reset();
    if (window) DisposeWindow(window);
    unsetenv("GDK_SCALE");
  }

  // A refresh can queue layout work, and that work can bring further events from the X server. So
  // each round refreshes, runs whatever is ready without blocking, and then pauses 20 ms to let
  // the server answer; three rounds take at least 60 ms.
  void Settle() {
    for (int round = 0; round < 3; ++round) {
      view->Refresh();
      while (g_main_context_iteration(nullptr, FALSE)) continue;
      g_usleep(20000);
    }
  }

  // Takes the first window of the user side's list, so it needs an open window: front() on an
  // empty list is undefined. The result is a fresh copy, and a caller that changed a control must
  // ask again to see the change.
  std::vector<platform::user::ControlView> Controls() const {
    return platform::user::Windows().front().controls;
  }
  GtkWidget* Widget(const platform::user::ControlView& control) const { return view->ControlWidget(control.control); }
  // Finds the control by the signature and id the nib gives it. The first match wins; with no
  // match the result is null, which callers pass on to GTK unchecked, so the ids in the tests must
  // exist.
  GtkWidget* Widget(OSType signature, SInt32 id) const {
    for (const auto& control : Controls())
      if (control.id.signature == signature && control.id.id == id) return Widget(control);
    return nullptr;
  }

  // The widget's place in the window's content.
  GdkRectangle Placed(GtkWidget* widget) const {
    // GTK gives allocations in the coordinates of the GdkWindow a widget is drawn in, not of its
    // parent. Taking off the content's own origin makes places comparable: a widget at (30, 50) in
    // a content at (10, 10) is at (20, 40).
    GdkRectangle at{};
    gtk_widget_get_allocation(widget, &at);
    GtkAllocation origin{};
    gtk_widget_get_allocation(content, &origin);
    return {at.x - origin.x, at.y - origin.y, at.width, at.height};
  }

  // Declared first so that it is destroyed last: what follows was set up while this server ran.
  std::unique_ptr<XvfbServer> server;
  std::unique_ptr<ScopedLocale> locale;
  std::unique_ptr<platform::gtk::ToolboxView> view;
  // Owned by the fixture from LoadPreferencesWindow on and disposed of in TearDown.
  WindowRef window = nullptr;
  // This and the content are borrowed pointers: the fixture takes no reference to them, so they
  // are good only while the view keeps the widgets.
  GtkWidget* shown = nullptr;
  GtkWidget* content = nullptr;
};

// Whether the widget, and every widget inside it, got at least its natural size: no text of
// it is cut.
void ExpectNothingCut(GtkWidget* widget, const std::string& trace) {
  // GTK gives hidden widgets no room, so measuring them would fail for nothing; what is inside
  // them is passed over too.
  if (!gtk_widget_get_visible(widget)) return;
  GtkRequisition natural{};
  // GTK promises a widget its minimum size only, and a label that may shorten its text has a
  // minimum below its full width. Comparing with the natural size is the stricter test.
  gtk_widget_get_preferred_size(widget, nullptr, &natural);
  GtkAllocation given{};
  gtk_widget_get_allocation(widget, &given);
  EXPECT_GE(given.width, natural.width) << trace << " " << G_OBJECT_TYPE_NAME(widget);
  EXPECT_GE(given.height, natural.height) << trace << " " << G_OBJECT_TYPE_NAME(widget);
  if (GTK_IS_LABEL(widget)) {
    int width = 0, height = 0;
    // The laid-out text is measured as well, in pixels. Its height is fetched because the call
    // gives both, but the width alone is compared.
    pango_layout_get_pixel_size(gtk_label_get_layout(GTK_LABEL(widget)), &width, &height);
    EXPECT_GE(given.width, width) << trace << ": " << gtk_label_get_text(GTK_LABEL(widget));
  }
  if (GTK_IS_CONTAINER(widget)) {
    // The list is the caller's to free, while the widgets in it stay the container's.
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child; child = child->next) ExpectNothingCut(GTK_WIDGET(child->data), trace);
    g_list_free(children);
  }
  if (GTK_IS_FRAME(widget) && gtk_frame_get_label_widget(GTK_FRAME(widget)))
    ExpectNothingCut(gtk_frame_get_label_widget(GTK_FRAME(widget)), trace);
}

// The comparisons are strict, so rectangles that merely touch do not overlap: one from x = 0 to 10
// and one from 10 to 20 are neighbours.
bool Overlap(const GdkRectangle& a, const GdkRectangle& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Shared edges count as inside: 60 + 40 <= 100 holds, so a widget of width 40 at x = 60 just fits
// a width of 100.
bool Inside(const GdkRectangle& inner, const GdkRectangle& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

class EveryLook : public SettingsWindow, public testing::WithParamInterface<Look> {};

TEST_P(EveryLook, NothingIsCutOrCoveredAndTheWindowHoldsIt) {
  Open(GetParam());
  if (HasFatalFailure() || IsSkipped()) return;
  const std::vector<platform::user::ControlView> controls = Controls();
  // Runs parallel to controls: placed[i] is the outermost widget of controls[i], and the pairwise
  // checks below rely on the same index meaning the same control.
  std::vector<GtkWidget*> placed;
  for (const auto& control : controls) {
    GtkWidget* widget = Widget(control);
    ASSERT_NE(widget, nullptr);
    // A control's widget may sit in a wrapper, and then the wrapper is what the content places.
    // One step up is enough only as long as there is at most one wrapper between the two.
    GtkWidget* outer = gtk_widget_get_parent(widget) == content ? widget : gtk_widget_get_parent(widget);
    placed.push_back(outer);
    ExpectNothingCut(outer, control.title + control.text);
  }
  // Starts at 0, 0 because Placed has already taken off the content's origin. The name hides the
  // fixture's window within this test.
  const GdkRectangle window{0, 0, gtk_widget_get_allocated_width(content), gtk_widget_get_allocated_height(content)};
  for (size_t i = 0; i < controls.size(); ++i) {
    SCOPED_TRACE(controls[i].title + controls[i].text);
    const GdkRectangle at = Placed(placed[i]);
    EXPECT_TRUE(Inside(at, window)) << "in the window";
    ControlRef container = nullptr;
    GetSuperControl(controls[i].control, &container);
    for (size_t j = 0; j < controls.size(); ++j) {
      // The inner loop does two jobs: where j is the control's own container, the control must lie
      // in it and below its title; where j shares that container, the two must not overlap.
      if (controls[j].control == container) {
        GtkWidget* label = gtk_frame_get_label_widget(GTK_FRAME(placed[j]));
        const GdkRectangle group = Placed(placed[j]);
        EXPECT_TRUE(Inside(at, group)) << "in its group";
        if (label) {
          // The title's lower edge is the limit: with a title at y = 10 and 17 high, the group's
          // controls may start at 27.
          EXPECT_GE(at.y, Placed(label).y + Placed(label).height) << "below its group's title";
        }
      }
      ControlRef other = nullptr;
      GetSuperControl(controls[j].control, &other);
      // Taking j > i compares a pair once and keeps a control from meeting itself. Controls with
      // different containers are left out, since a group box rightly covers the same ground as
      // what it holds.
      if (j > i && other == container) {
        EXPECT_FALSE(Overlap(at, Placed(placed[j]))) << "covers " << controls[j].title << controls[j].text;
      }
    }
  }
  GtkRequisition natural{};
  gtk_widget_get_preferred_size(shown, nullptr, &natural);
  EXPECT_GE(gtk_widget_get_allocated_width(shown), natural.width);
  EXPECT_GE(gtk_widget_get_allocated_height(shown), natural.height);

  GdkWindow* drawn = gtk_widget_get_window(shown);
  // The call returns a new reference, or null if the window cannot be read, so the picture is
  // released after saving. The file is named after the look, as in settings-de_scale1_text15.png,
  // and looks do not overwrite one another.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(drawn, 0, 0, gdk_window_get_width(drawn), gdk_window_get_height(drawn));
  ASSERT_NE(shot, nullptr);
  std::filesystem::create_directories(ORRENDEL_ARTEFACT_DIR);
  const std::string file = std::string(ORRENDEL_ARTEFACT_DIR) + "/settings-" + GetParam().Name() + ".png";
  EXPECT_TRUE(gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr));
  g_object_unref(shot);
}

// Test names must be unique within the suite, and a look's name keeps just two letters of the
// language: two regions of one language at the same scale and text size would clash.
INSTANTIATE_TEST_SUITE_P(Languages, EveryLook,
                         testing::Values(Look{"en_US.UTF-8", 1, 1.0}, Look{"de_DE.UTF-8", 1, 1.0},
                                         Look{"fr_FR.UTF-8", 1, 1.0}, Look{"es_ES.UTF-8", 1, 1.0},
                                         Look{"en_US.UTF-8", 2, 1.0}, Look{"de_DE.UTF-8", 2, 1.0},
                                         Look{"en_US.UTF-8", 1, 1.5}, Look{"de_DE.UTF-8", 1, 1.5},
                                         Look{"fr_FR.UTF-8", 1, 1.5}, Look{"es_ES.UTF-8", 1, 1.5}),
                         [](const testing::TestParamInfo<Look>& info) { return info.param.Name(); });

// A screen of the size, at the scale and text size.
struct ScreenLook {
  const char* screen;  // Xvfb's WxHxD
  Look look;
};

// GoogleTest finds this overload by the argument's type and prints the parameter with it, in place
// of the raw bytes of the struct.
void PrintTo(const ScreenLook& screen, std::ostream* out) { *out << screen.screen << " " << screen.look.Name(); }

class OnEveryScreen : public SettingsWindow, public testing::WithParamInterface<ScreenLook> {};

// Where the widget is on the screen.
GdkRectangle OnScreen(GtkWidget* widget) {
  // Adds the toplevel's origin on the screen to the widget's offset in it: a window at (272, 151)
  // with a button at (20, 30) puts the button at (292, 181). The toplevel must be realized, or it
  // has no GdkWindow to ask.
  int x = 0, y = 0, left = 0, top = 0;
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(widget)), &x, &y);
  gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &left, &top);
  return {x + left, y + top, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
}

TEST_P(OnEveryScreen, TheWindowOpensCentredOnTheMonitorWithItsButtonsOnIt) {
  Open(GetParam().look, GetParam().screen);
  if (HasFatalFailure() || IsSkipped()) return;
  GdkRectangle area{};
  // Work area and window are both in application pixels. At scale 2 a 1024x768 screen is 512x384
  // of them, too low for a window of the nib's height of 465, so that look takes the else branch
  // below.
  gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
  const GdkRectangle placed = OnScreen(shown);
  if (placed.width <= area.width && placed.height <= area.height) {
    EXPECT_TRUE(Inside(placed, area));
    // One pixel of slack allows for rounding when the space left over is odd: 768 - 465 = 303,
    // halved to 151, accepts 150 to 152.
    EXPECT_NEAR(placed.x - area.x, (area.width - placed.width) / 2, 1) << "centred across";
    EXPECT_NEAR(placed.y - area.y, (area.height - placed.height) / 2, 1) << "centred down";
    for (const char* title : {"OK", "Cancel"}) {
      for (const auto& control : Controls()) {
        // Buttons are found by exactly these titles; a title that no control carries is passed
        // over without a failure.
        if (control.title == title) {
          EXPECT_TRUE(Inside(OnScreen(Widget(control)), area)) << title;
        }
      }
    }
  } else {
    EXPECT_EQ(placed.y, area.y) << "higher than the monitor: from its top";
    EXPECT_GE(placed.x, area.x) << "its top left corner on the monitor";
  }
  GdkWindow* root = gdk_get_default_root_window();
  // The root window is pictured, not the settings window alone, so the file shows where on the
  // screen the window opened.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  ASSERT_NE(shot, nullptr);
  std::filesystem::create_directories(ORRENDEL_ARTEFACT_DIR);
  std::string file = std::string(ORRENDEL_ARTEFACT_DIR) + "/settings-on-" + GetParam().screen + "-" +
                     GetParam().look.Name() + ".png";
  EXPECT_TRUE(gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr));
  g_object_unref(shot);
}

INSTANTIATE_TEST_SUITE_P(Screens, OnEveryScreen,
                         testing::Values(ScreenLook{"1024x768x24", {"en_US.UTF-8", 1, 1.0}},
                                         ScreenLook{"1024x768x24", {"de_DE.UTF-8", 1, 1.5}},
                                         ScreenLook{"1024x768x24", {"en_US.UTF-8", 2, 1.0}},
                                         ScreenLook{"1920x1080x24", {"en_US.UTF-8", 2, 1.0}},
                                         ScreenLook{"1920x1080x24", {"de_DE.UTF-8", 2, 1.5}}),
                         [](const testing::TestParamInfo<ScreenLook>& info) {
                           const std::string screen = info.param.screen;
                           // Cuts the colour depth at the last x: "1024x768x24" at scale 2 in
                           // English becomes "1024x768_en_scale2".
                           return screen.substr(0, screen.rfind('x')) + "_" + info.param.look.Name();
                         });

TEST_F(SettingsWindow, ALargerTextMakesALargerWindow) {
  Open({"de_DE.UTF-8", 1, 1.5});
  if (HasFatalFailure() || IsSkipped()) return;
  // These are the sizes the window was drawn at in the nib. A layout that kept the nib's places
  // whatever the text needs would stop at them and fail.
  EXPECT_GT(gtk_widget_get_allocated_width(content), 480) << "the nib's width";
  EXPECT_GT(gtk_widget_get_allocated_height(content), 465) << "the nib's height";
}

TEST_F(SettingsWindow, ALargerTextChosenWhileItIsOpenMakesItLarger) {
  Open({"en_US.UTF-8", 1, 1.0});
  if (HasFatalFailure() || IsSkipped()) return;
  // Kept before the setting changes, because the content widget is resized in place and its old
  // size cannot be read afterwards.
  const int width = gtk_widget_get_allocated_width(content), height = gtk_widget_get_allocated_height(content);
  g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", static_cast<int>(96 * 1024 * 1.5), nullptr);
  Settle();
  EXPECT_GT(gtk_widget_get_allocated_width(content), width);
  EXPECT_GT(gtk_widget_get_allocated_height(content), height);
  for (const auto& control : Controls()) ExpectNothingCut(Widget(control), control.title + control.text);
}

std::string NameOf(GtkWidget* widget) {
  const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
  // A missing name becomes an empty string, so it shows up as a failed comparison and not as a
  // crash on null.
  return name ? name : "";
}

// The names of what the widget's relation of the type points at.
std::vector<std::string> Related(GtkWidget* widget, AtkRelationType type) {
  std::vector<std::string> names;
  // This reference is ours to drop, but the relation and its targets belong to the set. The names
  // are therefore copied into strings before the unref. A widget without such a relation gives an
  // empty vector.
  AtkRelationSet* relations = atk_object_ref_relation_set(gtk_widget_get_accessible(widget));
  if (AtkRelation* relation = atk_relation_set_get_relation_by_type(relations, type)) {
    GPtrArray* targets = atk_relation_get_target(relation);
    for (guint i = 0; i < targets->len; ++i) {
      const char* name = atk_object_get_name(ATK_OBJECT(g_ptr_array_index(targets, i)));
      names.push_back(name ? name : "");
    }
  }
  g_object_unref(relations);
  return names;
}

TEST_F(SettingsWindow, EveryControlHasANameAndARoleAndTheLabelsNameTheirFields) {
  Open({"en_US.UTF-8", 1, 1.0});
  if (HasFatalFailure() || IsSkipped()) return;
  // The field ids run one ahead of the computers: id 2 is Computer 1 and id 5 is Computer 4.
  for (SInt32 id = 2; id <= 5; ++id) {
    SCOPED_TRACE(id);
    GtkWidget* field = Widget('HOTG', id);
    const std::string computer = "Computer " + std::to_string(id - 1);
    EXPECT_EQ(NameOf(field), "Hot key for " + computer);
    EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(field)), ATK_ROLE_TEXT);
    // The order of the labels counts too: first the caption, then the fixed modifiers in front of
    // the field.
    EXPECT_EQ(Related(field, ATK_RELATION_LABELLED_BY), (std::vector<std::string>{computer + ":", "Ctrl+Alt+"}));
  }
  // Check boxes carry their own text, so no label is expected to point at them. A popup has none
  // of its own and takes the name of the check box or caption beside it. The name drops a
  // caption's colon, while the related label keeps it.
  const struct {
    SInt32 id;
    const char* name;
    AtkRole role;
    std::vector<std::string> labelledBy;
  } expected[] = {
      {11, "Buzzer", ATK_ROLE_CHECK_BOX, {}},
      {12, "Fix audio to computer", ATK_ROLE_CHECK_BOX, {}},
      {13, "Fix audio to computer", ATK_ROLE_COMBO_BOX, {"Fix audio to computer"}},
      {14, "Fix USB hub 1 to computer", ATK_ROLE_CHECK_BOX, {}},
      {15, "Fix USB hub 1 to computer", ATK_ROLE_COMBO_BOX, {"Fix USB hub 1 to computer"}},
      {17, "Fix USB hub 2 to computer", ATK_ROLE_COMBO_BOX, {"Fix USB hub 2 to computer"}},
      {18, "Auto-scan period (seconds)", ATK_ROLE_COMBO_BOX, {"Auto-scan period (seconds):"}},
      {20, "Switch trigger key", ATK_ROLE_COMBO_BOX, {"Switch trigger key:"}},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.id);
    GtkWidget* widget = Widget('OPTG', e.id);
    EXPECT_EQ(NameOf(widget), e.name);
    EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(widget)), e.role);
    EXPECT_EQ(Related(widget, ATK_RELATION_LABELLED_BY), e.labelledBy);
  }
  for (const auto& control : Controls()) {
    if (control.kind != kControlKindPushButton) continue;
    EXPECT_EQ(NameOf(Widget(control)), control.title);
    EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(Widget(control))), ATK_ROLE_PUSH_BUTTON);
  }
}

// The texts of a combo box's items, in order.
std::vector<std::string> ItemsOf(GtkWidget* widget) {
  // Reads column 0 of the model, which holds the shown text. gtk_tree_model_get hands out a copy,
  // hence the g_free; a null text still adds an empty item, so that the positions stay right. An
  // empty model gives an empty vector.
  std::vector<std::string> items;
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(widget));
  GtkTreeIter iter;
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
       more = gtk_tree_model_iter_next(model, &iter)) {
    gchar* text = nullptr;
    gtk_tree_model_get(model, &iter, 0, &text, -1);
    items.push_back(text ? text : "");
    g_free(text);
  }
  return items;
}

struct Names {
  const char* language;  // LANG
  const char* field;     // the accessible name of Computer 2's hot key field
  const char* trigger;   // of the trigger-key popup
  // In the popup's order. The same list is expected both from the nib and after the refill.
  std::vector<std::string> triggerKeys;
};

void PrintTo(const Names& names, std::ostream* out) { *out << names.language; }

class NamesByLanguage : public SettingsWindow, public testing::WithParamInterface<Names> {};

// The fields are named by the captions' word for a computer; the popup's items, which the model
// keeps in English, are shown in the language.
TEST_P(NamesByLanguage, TheNamesAndThePopupsItemsAreInTheUsersLanguage) {
  const Names& names = GetParam();
  Open({names.language, 1, 1.0});
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_EQ(NameOf(Widget('HOTG', 3)), names.field);
  EXPECT_EQ(NameOf(Widget('OPTG', 20)), names.trigger);
  EXPECT_EQ(ItemsOf(Widget('OPTG', 20)), names.triggerKeys);
  // Refilled in English, as the program fills it when the dialog opens.
  ControlRef popup = nullptr;
  const ControlID id{'OPTG', 20};
  ASSERT_EQ(GetControlByID(window, &id, &popup), noErr);
  MenuRef menu = nullptr;
  // The menu is reached through the popup control and stays the control's own, so the test changes
  // its items but does not dispose of it.
  ASSERT_EQ(GetControlData(popup, kControlEntireControl, kControlPopupButtonMenuRefTag, sizeof menu, &menu, nullptr),
            noErr);
  // Menu items count from 1, so this range empties the menu; otherwise the new items would follow
  // the old ones and the lists would differ.
  DeleteMenuItems(menu, 1, CountMenuItems(menu));
  // These are the program's own spellings, not the shown ones: in German "Scroll Lock" must come
  // out as "Rollen", and "esc" as "Escape" in all four languages.
  for (const char* item : {"Scroll Lock", "Num Lock", "Caps Lock", "F12", "esc"}) {
    CFStringRef text = CFStringCreateWithCString(nullptr, item, kCFStringEncodingUTF8);
    AppendMenuItemTextWithCFString(menu, text, 0, 0, nullptr);
    CFRelease(text);
  }
  // The view takes over the menu's new items on a refresh, which Settle does.
  Settle();
  EXPECT_EQ(ItemsOf(Widget('OPTG', 20)), names.triggerKeys);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, NamesByLanguage,
    testing::Values(Names{"en_US.UTF-8", "Hot key for Computer 2", "Switch trigger key",
                          {"Scroll Lock", "Num Lock", "Caps Lock", "F12", "Escape"}},
                    Names{"de_DE.UTF-8", "Tastenkürzel für Rechner 2", "Umschalttaste am Umschalter",
                          {"Rollen", "Num", "Caps Lock", "F12", "Escape"}},
                    Names{"fr_FR.UTF-8", "Raccourci pour Ordinateur 2", "Touche de déclenchement",
                          {"Arrêt défil", "Verr Num", "Caps Lock", "F12", "Escape"}},
                    Names{"es_ES.UTF-8", "Atajo para Ordenador 2", "Tecla de activación",
                          {"Bloq Despl", "Bloq Num", "Caps Lock", "F12", "Escape"}}),
    [](const testing::TestParamInfo<Names>& info) { return std::string(info.param.language).substr(0, 2); });

// The control the window's focus is in, by its place in the nib's order; -1 for none.
int FocusedControl(GtkWidget* window, const std::vector<GtkWidget*>& widgets) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  // The focus may be on a part inside a control's widget, such as the button in a combo box, so an
  // ancestor counts as well as the widget itself.
  for (size_t i = 0; i < widgets.size(); ++i)
    if (focus && (focus == widgets[i] || gtk_widget_is_ancestor(focus, widgets[i]))) return static_cast<int>(i);
  return -1;
}

TEST_F(SettingsWindow, TabMovesThroughTheControlsInTheNibsOrder) {
  Open({"en_US.UTF-8", 1, 1.0});
  if (HasFatalFailure() || IsSkipped()) return;
  std::vector<GtkWidget*> focusable;
  std::vector<std::string> names;
  for (const auto& control : Controls()) {
    // Captions, group boxes and controls that cannot be used take no focus, so Tab has to pass
    // over them; what remains keeps the order of Controls().
    if (control.kind == kControlKindStaticText || control.kind == kControlKindGroupBox || !control.Usable()) continue;
    focusable.push_back(Widget(control));
    names.push_back(control.title + control.text + "#" + std::to_string(control.id.id));
  }
  // Keeps the loop below from passing with next to nothing to walk through.
  ASSERT_GE(focusable.size(), 10u);
  gtk_widget_grab_focus(Widget('OPTG', 11));
  const int first = FocusedControl(shown, focusable);
  ASSERT_GE(first, 0);
  // Stops at the last control, before Tab would wrap round. With 12 controls and the first at
  // index 4, steps 1 to 7 reach index 11, and one step back is then 10, size - 2.
  for (size_t step = 1; first + step < focusable.size(); ++step) {
    // Emitting the window's own signal moves the focus without a key event, so this part tests the
    // order alone and not how keys are handled.
    g_signal_emit_by_name(shown, "move-focus", GTK_DIR_TAB_FORWARD);
    EXPECT_EQ(FocusedControl(shown, focusable), static_cast<int>(first + step)) << "after " << names[first + step - 1];
  }
  g_signal_emit_by_name(shown, "move-focus", GTK_DIR_TAB_BACKWARD);
  EXPECT_EQ(FocusedControl(shown, focusable), static_cast<int>(focusable.size()) - 2) << "Shift+Tab goes back";

  // In a hot key field, Tab is a key to capture; Ctrl+Tab moves on.
  gtk_widget_grab_focus(Widget('HOTG', 2));
  Settle();
  const int field = FocusedControl(shown, focusable);
  // The plain Tab has to come first: it must leave the focus where it is, and the Ctrl+Tab after
  // it is expected to move one on from that same field.
  for (auto [state, moves] : {std::pair{0u, false}, std::pair{unsigned{GDK_CONTROL_MASK}, true}}) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // gdk_event_free drops a reference to the event's window, so the event needs one of its own.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(shown)));
    event->key.keyval = GDK_KEY_Tab;
    event->key.state = state;
    // The keycode is asked of the running server, so it agrees with the keyval on that server's
    // keyboard.
    event->key.hardware_keycode = static_cast<guint16>(
        XKeysymToKeycode(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), GDK_KEY_Tab));
    gtk_widget_event(shown, event);
    gdk_event_free(event);
    EXPECT_EQ(FocusedControl(shown, focusable), moves ? field + 1 : field) << (moves ? "Ctrl+Tab" : "Tab");
  }
}

// A window whose controls were made in another order than their places read: Tab follows the
// order they were made in, not GTK's order of places.
TEST(ToolboxWindow, TabFollowsTheOrderTheControlsWereMadeIn) {
  START_XVFB(server);
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  platform::gtk::ToolboxView view;
  // A Rect is top, left, bottom, right: this one is 200 high and 300 wide, and the buttons below
  // are 22 high and 80 wide.
  const Rect frame{100, 100, 300, 400};
  WindowRef window = nullptr;
  ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &frame, &window), noErr);
  // Top, bottom, middle: in the order of their places, Tab would go top, middle, bottom.
  const Rect places[] = {{20, 20, 42, 100}, {150, 20, 172, 100}, {80, 20, 102, 100}};
  std::vector<ControlRef> made;
  for (const Rect& place : places) {
    ControlRef button = nullptr;
    ASSERT_EQ(CreatePushButtonControl(window, &place, CFSTR("Button"), &button), noErr);
    made.push_back(button);
  }
  ShowWindow(window);
  view.Refresh();
  GtkWidget* shown = view.WindowWidget(window);
  for (int pass = 0; pass < 1000 && !gtk_widget_get_mapped(shown); ++pass) g_main_context_iteration(nullptr, TRUE);
  while (g_main_context_iteration(nullptr, FALSE)) continue;
  gtk_widget_grab_focus(view.ControlWidget(made[0]));
  // From the top button to the bottom one, to the middle one, then round to the start. Going by
  // places would give 2, 1, 0.
  for (size_t next : {1, 2, 0}) {
    g_signal_emit_by_name(shown, "move-focus", GTK_DIR_TAB_FORWARD);
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(shown)), view.ControlWidget(made[next])) << next;
  }
  DisposeWindow(window);
}

TEST_F(SettingsWindow, IsADialogOfAFixedSize) {
  Open({"en_US.UTF-8", 1, 1.0});
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_EQ(gtk_window_get_type_hint(GTK_WINDOW(shown)), GDK_WINDOW_TYPE_HINT_DIALOG);
  // GTK keeps a window that cannot be resized at the size its content asks for, so this still lets
  // it grow with a larger text.
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(shown)));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(shown)), "Orrendel Preferences");
}

TEST(AxisLayout, EdgesMoveOnByWhatGrewBeforeThem) {
  using platform::gtk::AxisLayout;
  // Each requirement says that the span between two edges needs at least a length. In the second
  // case the widget from 10 to 40 needs 45, so 40 moves to 55, and the 15 gained carries 50 to 65,
  // 90 to 105 and 100 to 115.
  const struct {
    const char* what;
    std::vector<std::array<int, 3>> requirements;  // from, to, length
    // From an edge's old place to its new one. The whole map is compared, so each edge named in
    // the requirements has to appear, moved or not.
    std::map<int, int> expected;
  } cases[] = {
      {"nothing grew", {{0, 100, 100}, {10, 40, 30}, {50, 90, 40}}, {{0, 0}, {10, 10}, {40, 40}, {50, 50}, {90, 90}, {100, 100}}},
      {"the gap after a grown widget stays",
       {{0, 100, 100}, {10, 40, 45}, {50, 90, 40}},
       {{0, 0}, {10, 10}, {40, 55}, {50, 65}, {90, 105}, {100, 115}}},
      {"widgets side by side push each other",
       {{0, 200, 200}, {10, 50, 60}, {60, 100, 80}},
       {{0, 0}, {10, 10}, {50, 70}, {60, 80}, {100, 160}, {200, 260}}},
      {"a container grows with what it holds",
       {{0, 100, 100}, {5, 95, 90}, {10, 40, 30}, {40, 90, 70}},
       {{0, 0}, {5, 5}, {10, 10}, {40, 40}, {90, 110}, {95, 115}, {100, 120}}},
      {"a wider span already covers a grown part", {{0, 100, 100}, {10, 20, 15}}, {{0, 0}, {10, 10}, {20, 25}, {100, 105}}},
  };
  for (const auto& c : cases) {
    // A new layout for each case, so that no requirement carries over from the one before.
    AxisLayout layout;
    for (const auto& [from, to, length] : c.requirements) layout.Require(from, to, length);
    EXPECT_EQ(layout.Solve(), c.expected) << c.what;
  }
}

}  // namespace

// Each hot key field says what became of its port's hot key, for the eye (its tooltip) and
// for assistive technologies (its description), and follows a change.
TEST_F(SettingsWindow, EachHotKeyFieldSaysWhatBecameOfItsPortsKey) {
  Open(Look{"de_DE.UTF-8", 1, 1.0});
  if (HasFatalFailure() || IsSkipped()) return;
  platform::gtk::HotKeyFields fields;
  EventHotKeyRef first = nullptr, second = nullptr;
  const UInt32 modifiers = controlKey | optionKey;
  ASSERT_EQ(RegisterEventHotKey(18, modifiers, {'PCH1', 1}, GetApplicationEventTarget(), 0, &first), noErr);
  // The same key and modifiers as port 1's are refused, which sets up the clash that the field of
  // port 2 has to explain.
  EXPECT_EQ(RegisterEventHotKey(18, modifiers, {'PCH2', 2}, GetApplicationEventTarget(), 0, &second),
            eventHotKeyExistsErr);
  // The fields' texts are brought up to date here, so a change of registrations needs another
  // Refresh before said() reads them.
  fields.Refresh(*view);
  // Takes a field's id, which is the port's number plus 1. The tooltip is a copy to free, the
  // description is borrowed, and a null in either counts as empty, so a field with nothing to say
  // passes the comparison.
  auto said = [&](SInt32 id) {
    GtkWidget* field = Widget('HOTG', id);
    gchar* tooltip = gtk_widget_get_tooltip_text(field);
    const std::string text = tooltip ? tooltip : "";
    g_free(tooltip);
    const char* description = atk_object_get_description(gtk_widget_get_accessible(field));
    EXPECT_EQ(text, description ? description : "") << "the tooltip and the description say the same";
    return text;
  };
  EXPECT_EQ(said(2), "Ctrl+Alt+1");
  EXPECT_EQ(said(3), "Ctrl+Alt+1 (funktioniert nicht: dieselbe Taste wie die von Rechner 1)");
  EXPECT_EQ(said(4), "") << "no hot key asked for port 3";

  // Port 2 asks again under the same id with another key, and its success must replace the refusal
  // reported before.
  ASSERT_EQ(RegisterEventHotKey(19, modifiers, {'PCH2', 2}, GetApplicationEventTarget(), 0, &second), noErr);
  fields.Refresh(*view);
  EXPECT_EQ(said(3), "Ctrl+Alt+2");
  // Released so that the registrations do not outlast this test in the process.
  UnregisterEventHotKey(second);
  UnregisterEventHotKey(first);
}
