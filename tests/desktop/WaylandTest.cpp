// The desktop front end on a Wayland compositor of the test's own (weston, headless), with a
// session bus where the test plays the panel's tray and the desktop portal. The compositor has
// no seat: what a person does arrives through the portal and the tray, as on a desktop.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Desktop.h"
#include "FakePortal.h"
#include "TrayHost.h"
#include "WestonServer.h"

namespace {


class Wayland : public testing::Test {
 protected:
  void SetUp() override {
    START_WESTON_IN_FIXTURE(weston);
    if (!BusDaemon::Installed()) GTEST_SKIP() << "skipped: dbus-daemon is not installed";
    bus = std::make_unique<SessionBus>();
    ASSERT_FALSE(bus->Address().empty()) << bus->Problem();
    host = std::make_unique<TrayHost>(bus->Address());
    ASSERT_TRUE(host->Serving());
    portal = std::make_unique<FakePortal>(bus->Address(), FakePortal::kGlobalShortcuts);
    ASSERT_TRUE(portal->Serving());
  }
  void TearDown() override {
    program.reset();
    portal.reset();
    host.reset();
    bus.reset();
    weston.reset();
  }

  void Start() {
    program = std::make_unique<RunningOrrendel>(std::vector<std::string>{"--switch", "hid:4", "--front-end", "gtk"});
    ASSERT_TRUE(Eventually([&] { return host->Item().has_value(); }))
        << "no tray item; the program wrote:\n" << program->Errors();
  }
  // The output once the shell has drawn it and it stays as it is (a new reference).
  GdkPixbuf* SettledScreen() {
    GdkPixbuf* shot = nullptr;
    Eventually([&] {
      GdkPixbuf* last = shot;
      shot = weston->Screenshot();
      const bool settled = last && shot && ChangedPixels(last) == 0;
      if (last) g_object_unref(last);
      return settled;
    });
    return shot;
  }
  // How many pixels of the compositor's output differ from the picture.
  int ChangedPixels(GdkPixbuf* before) {
    GdkPixbuf* now = weston->Screenshot();
    int changed = 0;
    if (now && gdk_pixbuf_get_width(now) == gdk_pixbuf_get_width(before) &&
        gdk_pixbuf_get_height(now) == gdk_pixbuf_get_height(before)) {
      const int channels = gdk_pixbuf_get_n_channels(now);
      for (int y = 0; y < gdk_pixbuf_get_height(now); ++y) {
        const guchar* a = gdk_pixbuf_read_pixels(now) + y * gdk_pixbuf_get_rowstride(now);
        const guchar* b = gdk_pixbuf_read_pixels(before) + y * gdk_pixbuf_get_rowstride(before);
        for (int x = 0; x < gdk_pixbuf_get_width(now); ++x)
          if (std::equal(a + x * channels, a + x * channels + 3, b + x * channels) == false) ++changed;
      }
    }
    if (now) g_object_unref(now);
    return changed;
  }

  std::unique_ptr<WestonServer> weston;
  std::unique_ptr<SessionBus> bus;
  std::unique_ptr<TrayHost> host;
  std::unique_ptr<FakePortal> portal;
  std::unique_ptr<RunningOrrendel> program;
};

TEST_F(Wayland, TheHotKeysComeFromThePortalAndTheTrayFollows) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Eventually([&] { return host->IconShows("pc1.png"); })) << program->Errors();
  ASSERT_TRUE(Eventually([&] { return portal->Binds().size() == 1; })) << program->Errors();
  EXPECT_EQ(portal->Binds()[0].shortcuts.size(), 4u);
  portal->Activate("switch-to-computer-2");
  EXPECT_TRUE(Eventually([&] { return host->IconShows("pc2.png"); })) << program->Errors();
  EXPECT_EQ(program->Errors().find("cannot open the display"), std::string::npos) << program->Errors();
  EXPECT_TRUE(program->Running());
}

TEST_F(Wayland, TheSettingsWindowAppearsWhenTheTrayItemIsClicked) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Eventually([&] { return host->IconShows("pc1.png"); }));
  GdkPixbuf* before = SettledScreen();
  ASSERT_NE(before, nullptr) << "weston-screenshooter took no picture";
  ASSERT_TRUE(host->Activate());
  // The settings window is larger than 300 by 200 pixels.
  EXPECT_TRUE(Eventually([&] { return ChangedPixels(before) > 300 * 200; })) << program->Errors();
  GdkPixbuf* after = weston->Screenshot();
  if (after) {
    KeepArtefact(after, "wayland-settings.png");
    g_object_unref(after);
  }
  g_object_unref(before);
}

TEST_F(Wayland, WithoutATrayTheTileIsAWindow) {
  host.reset();
  GdkPixbuf* before = SettledScreen();
  ASSERT_NE(before, nullptr);
  program = std::make_unique<RunningOrrendel>(std::vector<std::string>{"--switch", "hid:4", "--front-end", "gtk"});
  EXPECT_TRUE(Eventually([&] { return ChangedPixels(before) > 100 * 100; })) << program->Errors();
  // Past the time the indicator waits for a host before it would stand an X11 tray icon in.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_TRUE(program->Running()) << program->Errors();
  g_object_unref(before);
}

// The session bus ends under the desktop front end (GDK's settings, the tray and the portal on
// it): the program says so and works on; its poll ticks go on reading the switch.
TEST_F(Wayland, ASessionBusThatGoesAwayLeavesTheProgramRunning) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(Eventually([&] { return portal->Binds().size() == 1; })) << program->Errors();
  bus->Kill();
  const std::string gone = "Orrendel: the session bus went away;";
  ASSERT_TRUE(Eventually([&] { return program->Errors().find(gone) != std::string::npos; })) << program->Errors();
  const auto ticksSince = [&] {
    const std::string errors = program->Errors();
    size_t ticks = 0;
    for (size_t at = errors.find(gone); (at = errors.find("USB Buffer Info", at + 1)) != std::string::npos;) ++ticks;
    return ticks;
  };
  EXPECT_TRUE(Eventually([&] { return ticksSince() >= 2; })) << program->Errors();
  EXPECT_TRUE(program->Running()) << program->Errors();
  const std::string errors = program->Errors();
  EXPECT_EQ(errors.find(gone), errors.rfind(gone)) << "said once:\n" << errors;
}

}  // namespace
