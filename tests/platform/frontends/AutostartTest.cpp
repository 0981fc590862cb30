/*
 * Checks how starting at login is turned on and off through a desktop entry in the user's
 * configuration folder. The fixture points XDG_CONFIG_HOME into a temporary directory, so the
 * tests leave the real folder of whoever runs them alone. SetAutostart answers with what it
 * changed, and the tests compare that with the files on disk, and the problem text with the
 * expected message after a failure.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "TemporaryDirectory.h"
#include "launch/Autostart.h"

namespace fs = std::filesystem;

namespace {

class Autostart : public testing::Test {
 protected:
  // Members are initialised before this body runs, so root is ready to use here.
  Autostart() { setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1); }

  static std::string Read(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Has to be declared before root, which is initialised from its path.
  TemporaryDirectory directory;
  const fs::path root = directory.path;
  std::string problem;
};

using platform::launch::AutostartChange;

TEST_F(Autostart, OnWritesTheEntryAndOffRemovesIt) {
  const fs::path entry = root / "config" / "autostart" / "org.orrendel.Orrendel.desktop";
  EXPECT_EQ(platform::launch::AutostartEntryPath(), entry.string());
  // The command holds the characters that need care in an Exec line. The whole path goes in quotes
  // for its spaces, the inner quotes and the dollar sign get a backslash, and % is doubled because
  // a single one starts a field code in a desktop entry.
  ASSERT_EQ(platform::launch::SetAutostart(true, "/opt/Orrendel 1.0/Orrendel \"$HOME\" 100%", problem),
            AutostartChange::kWritten)
      << problem;
  EXPECT_EQ(Read(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Orrendel\n"
            "Comment=Switch your USB KVM switch to another computer\n"
            "Exec=\"/opt/Orrendel 1.0/Orrendel \\\"\\$HOME\\\" 100%%\"\n"
            "Icon=org.orrendel.Orrendel\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // No file of that suffix may stay beside the finished entry.
  EXPECT_FALSE(fs::exists(entry.string() + ".new"));

  ASSERT_EQ(platform::launch::SetAutostart(false, "", problem), AutostartChange::kRemoved) << problem;
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(platform::launch::SetAutostart(false, "", problem), AutostartChange::kNothingToRemove) << "already off";
}

// Earlier versions wrote orrendel.desktop: on replaces it, off removes it too.
TEST_F(Autostart, AnEntryOfTheEarlierNameIsReplaced) {
  const fs::path folder = root / "config" / "autostart";
  fs::create_directories(folder);
  // The order matters: the first pass leaves an entry of the current name, so the second, which
  // writes the earlier one again, has both to remove.
  for (bool on : {true, false}) {
    std::ofstream(folder / "orrendel.desktop") << "[Desktop Entry]\nExec=/usr/local/bin/orrendel\n";
    EXPECT_EQ(platform::launch::SetAutostart(on, "/usr/bin/orrendel", problem),
              on ? AutostartChange::kWritten : AutostartChange::kRemoved)
        << problem;
    EXPECT_FALSE(fs::exists(folder / "orrendel.desktop")) << on;
    EXPECT_EQ(fs::exists(folder / "org.orrendel.Orrendel.desktop"), on);
  }
  // Now the earlier entry is the sole one, and removing it still counts as kRemoved and not as
  // kNothingToRemove.
  std::ofstream(folder / "orrendel.desktop") << "[Desktop Entry]\n";
  EXPECT_EQ(platform::launch::SetAutostart(false, "", problem), AutostartChange::kRemoved) << "the earlier one alone";
}

TEST_F(Autostart, WithoutAnAbsoluteConfigFolderTheHomeOneIsUsed) {
  // A relative value is ignored, as the XDG base directory rules ask, and .config under HOME takes
  // its place. Without HOME as well, the path is empty and turning it on fails.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  setenv("HOME", root.c_str(), 1);
  EXPECT_EQ(platform::launch::AutostartEntryPath(), (root / ".config" / "autostart" / "org.orrendel.Orrendel.desktop").string());
  unsetenv("HOME");
  EXPECT_EQ(platform::launch::AutostartEntryPath(), "");
  EXPECT_EQ(platform::launch::SetAutostart(true, "/usr/bin/orrendel", problem), AutostartChange::kFailed);
  EXPECT_EQ(problem, "no home directory for the autostart entry");
}

TEST_F(Autostart, AFolderThatCannotBeMadeIsReported) {
  // A plain file of that name keeps the folder from being made.
  std::ofstream(root / "config") << "a file where the folder should be";
  EXPECT_EQ(platform::launch::SetAutostart(true, "/usr/bin/orrendel", problem), AutostartChange::kFailed);
  // rfind from position 0 tests for a prefix: the message has to begin with the folder, while the
  // reason after the colon is left open.
  EXPECT_EQ(problem.rfind((root / "config" / "autostart").string() + ": ", 0), 0u) << problem;
  EXPECT_EQ(platform::launch::SetAutostart(false, "", problem), AutostartChange::kNothingToRemove)
      << "nothing there to remove";
}

}  // namespace
