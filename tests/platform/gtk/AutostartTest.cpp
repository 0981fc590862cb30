/*
 * Turns the autostart entry on and off in a scratch config folder and compares the path, the
 * file's text and the error messages. The fixture points XDG_CONFIG_HOME at that folder before a
 * test body runs, and a test that needs another place overrides the variable. The environment
 * belongs to the process, so these changes outlast the test that makes them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TemporaryDirectory.h"
#include "frontends/gtk/Autostart.h"

namespace fs = std::filesystem;

namespace {

class Autostart : public testing::Test {
 protected:
  // Members are initialised before this body runs, so root is ready to use. The config folder
  // itself is not created here; turning autostart on has to do that.
  Autostart() { setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1); }

  static std::string Read(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  TemporaryDirectory directory;
  const fs::path root = directory.path;
  std::string problem;
};

TEST_F(Autostart, OnWritesTheEntryAndOffRemovesIt) {
  const fs::path entry = root / "config" / "autostart" / "orrendel.desktop";
  EXPECT_EQ(platform::gtk::AutostartEntryPath(), entry.string());
  // A path with a space, quotes, a dollar sign and a percent sign, to exercise the quoting of the
  // Exec line. There the whole path is quoted, the inner quotes and the dollar get a backslash,
  // and the percent is doubled because a single one introduces a field code in desktop entries.
  ASSERT_TRUE(platform::gtk::SetAutostart(true, "/opt/Orrendel 1.0/Orrendel \"$HOME\" 100%", problem)) << problem;
  EXPECT_EQ(Read(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Orrendel\n"
            "Comment=Switch your USB KVM switch to another computer\n"
            "Exec=\"/opt/Orrendel 1.0/Orrendel \\\"\\$HOME\\\" 100%%\"\n"
            "Icon=orrendel\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // No leftover under the neighbouring name once the entry is in place.
  EXPECT_FALSE(fs::exists(entry.string() + ".new"));

  ASSERT_TRUE(platform::gtk::SetAutostart(false, "", problem)) << problem;
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(platform::gtk::SetAutostart(false, "", problem)) << "already off";
}

TEST_F(Autostart, WithoutAnAbsoluteConfigFolderTheHomeOneIsUsed) {
  setenv("XDG_CONFIG_HOME", "relative", 1);
  setenv("HOME", root.c_str(), 1);
  EXPECT_EQ(platform::gtk::AutostartEntryPath(), (root / ".config" / "autostart" / "orrendel.desktop").string());
  unsetenv("HOME");
  // With a relative config folder and no HOME there is no base left: the path comes back empty,
  // and turning autostart on fails with a reason.
  EXPECT_EQ(platform::gtk::AutostartEntryPath(), "");
  EXPECT_FALSE(platform::gtk::SetAutostart(true, "/usr/bin/orrendel", problem));
  EXPECT_EQ(problem, "no home directory for the autostart entry");
}

TEST_F(Autostart, AFolderThatCannotBeMadeIsReported) {
  std::ofstream(root / "config") << "a file where the folder should be";
  EXPECT_FALSE(platform::gtk::SetAutostart(true, "/usr/bin/orrendel", problem));
  // rfind with position 0 tests for a prefix: the folder is checked exactly, the system's reason
  // after it is left open.
  EXPECT_EQ(problem.rfind((root / "config" / "autostart").string() + ": ", 0), 0u) << problem;
  EXPECT_TRUE(platform::gtk::SetAutostart(false, "", problem)) << "nothing there to remove";
}

}  // namespace
