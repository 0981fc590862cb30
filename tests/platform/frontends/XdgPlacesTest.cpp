/*
 * Checks where the settings and state folders lie, how missing folders are made, and how a hot
 * keys file in the home folder is taken along when the settings folder is entered. The code under
 * test reads process-wide state, namely HOME, the XDG variables, the umask and the working
 * directory, so the tests set what they depend on before calling it. SettingsFolder puts the
 * working directory back afterwards, while the variables keep their last values. Failures are
 * checked down to the exact wording, and the files involved are read back to show they were left
 * alone.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "StderrCapture.h"
#include "TemporaryDirectory.h"
#include "launch/XdgPlaces.h"

namespace xdg = platform::launch::xdg;
namespace fs = std::filesystem;

namespace {

// A path that cannot be examined gives 0, which matches none of the modes expected here. The mask
// keeps the set-id and sticky bits, so an unexpected one fails the comparison too.
mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The values of the two variables and the folders that must follow from them with the home folder
// at /home/kim.
struct BaseCase {
  const char* configHome;  // nullptr: unset
  const char* stateHome;
  std::string config, state;
};

// Names go by position: the list must stay in the order of the cases below and needs one more
// entry for each case added.
std::string NameOfVariables(const testing::TestParamInfo<BaseCase>& info) {
  const char* names[] = {"Unset", "Absolute", "Empty", "Relative"};
  return names[info.index];
}

class BaseFolders : public testing::TestWithParam<BaseCase> {};

TEST_P(BaseFolders, FollowTheVariablesWhenAbsoluteElseTheHomeFolder) {
  const BaseCase& c = GetParam();
  setenv("HOME", "/home/kim", 1);
  for (auto [name, value] : {std::pair{"XDG_CONFIG_HOME", c.configHome}, std::pair{"XDG_STATE_HOME", c.stateHome}}) {
    // A null pointer stands for an unset variable; setenv needs a real string, and an empty one is
    // a case of its own.
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  EXPECT_EQ(xdg::ConfigFolder(), c.config);
  EXPECT_EQ(xdg::StateFolder(), c.state);
}

// An empty or relative value counts as unset, so "conf" leads to /home/kim/.config/orrendel just
// as no value does. An absolute one is the base to which the program's folder is added.
INSTANTIATE_TEST_SUITE_P(
    Variables, BaseFolders,
    testing::Values(BaseCase{nullptr, nullptr, "/home/kim/.config/orrendel", "/home/kim/.local/state/orrendel"},
                    BaseCase{"/srv/conf", "/srv/state", "/srv/conf/orrendel", "/srv/state/orrendel"},
                    BaseCase{"", "", "/home/kim/.config/orrendel", "/home/kim/.local/state/orrendel"},
                    BaseCase{"conf", "./state", "/home/kim/.config/orrendel", "/home/kim/.local/state/orrendel"}),
    NameOfVariables);

TEST(XdgPlaces, MakeFolderMakesTheMissingParentsWithMode0700AndKeepsWhatExists) {
  TemporaryDirectory scratch;
  // A known umask makes the modes below predictable: a folder made with 0777 would come out as
  // 0755 under it, so 0700 shows that the narrower mode was really asked for.
  umask(022);
  fs::create_directory(scratch.path / "kept");
  chmod((scratch.path / "kept").c_str(), 0755);
  std::string problem;
  ASSERT_TRUE(xdg::MakeFolder(scratch.path / "kept/made/orrendel", problem)) << problem;
  EXPECT_EQ(ModeOf(scratch.path / "kept"), 0755u) << "an existing folder keeps its mode";
  EXPECT_EQ(ModeOf(scratch.path / "kept/made"), 0700u);
  EXPECT_EQ(ModeOf(scratch.path / "kept/made/orrendel"), 0700u);
  // A folder that is there already counts as success and leaves the problem text empty.
  EXPECT_TRUE(xdg::MakeFolder(scratch.path / "kept/made/orrendel", problem)) << "made already";
  EXPECT_EQ(problem, "");
}

TEST(XdgPlaces, AFolderUnderAFileCannotBeMadeAndSaysWhichPartFailed) {
  TemporaryDirectory scratch;
  TemporaryDirectory::Write(scratch.path / "file", "x");
  std::string problem;
  EXPECT_FALSE(xdg::MakeFolder(scratch.path / "file/orrendel", problem));
  // When a parent is at fault the message names that parent; when it is the requested folder
  // itself, as in the second call, the reason stands alone and the caller adds the path.
  EXPECT_EQ(problem, "'" + (scratch.path / "file").string() + "': Not a directory");
  EXPECT_FALSE(xdg::MakeFolder(scratch.path / "file", problem));
  EXPECT_EQ(problem, "Not a directory");
  EXPECT_EQ(Read(scratch.path / "file"), "x");
}

// Gives the tests a home folder inside the scratch folder and remembers the working directory,
// which entering the settings folder changes for the whole process.
class SettingsFolder : public testing::Test {
 protected:
  SettingsFolder() {
    home = scratch.path / "home";
    fs::create_directory(home);
    setenv("HOME", home.c_str(), 1);
    started = fs::current_path();
  }
  // Runs before the members are destroyed, so the process has left the scratch folder by the time
  // that goes.
  ~SettingsFolder() override { fs::current_path(started); }

  TemporaryDirectory scratch;
  fs::path home, started;
};

TEST_F(SettingsFolder, BecomesTheWorkingDirectoryAndTakesAnEarlierHotKeysFileFromHomeOnce) {
  // 160 bytes is the size at which the file is accepted; the next test tries one byte less and one
  // more.
  const std::string hotKeys(160, '\x05');
  TemporaryDirectory::Write(home / "HOTKEY.CFG", hotKeys);
  const fs::path folder = home / ".config/orrendel";
  StderrCapture captured;
  std::string problem;
  ASSERT_TRUE(xdg::EnterSettingsFolder(folder, problem)) << problem;
  // Taking the output here separates the two calls: Stop further down must find nothing from the
  // second one.
  EXPECT_EQ(captured.Take(), "Orrendel: moved the hot keys file '" + (home / "HOTKEY.CFG").string() +
                                 "' into the settings folder '" + folder.string() + "'\n");
  EXPECT_EQ(fs::current_path(), folder);
  EXPECT_EQ(Read(folder / "HOTKEY.CFG"), hotKeys);
  EXPECT_FALSE(fs::exists(home / "HOTKEY.CFG"));

  // A later file in the home folder stays there: the folder has its own.
  TemporaryDirectory::Write(home / "HOTKEY.CFG", std::string(160, '\x07'));
  ASSERT_TRUE(xdg::EnterSettingsFolder(folder, problem)) << problem;
  EXPECT_EQ(captured.Stop(), "");
  EXPECT_EQ(Read(folder / "HOTKEY.CFG"), hotKeys);
  // Different bytes in the two files tell whether the second call overwrote or moved anything.
  EXPECT_EQ(Read(home / "HOTKEY.CFG"), std::string(160, '\x07'));
}

TEST_F(SettingsFolder, AFileOfAnotherSizeInTheHomeFolderIsNotOrrendelsAndStays) {
  for (size_t size : {0, 159, 161}) {
    TemporaryDirectory::Write(home / "HOTKEY.CFG", std::string(size, 'k'));
    // A fresh folder for each size, so that a file wrongly moved in one round cannot affect the
    // next.
    const fs::path folder = scratch.path / ("settings-" + std::to_string(size));
    StderrCapture captured;
    std::string problem;
    ASSERT_TRUE(xdg::EnterSettingsFolder(folder, problem)) << problem;
    EXPECT_EQ(captured.Stop(), "");
    EXPECT_FALSE(fs::exists(folder / "HOTKEY.CFG")) << size;
    EXPECT_EQ(Read(home / "HOTKEY.CFG"), std::string(size, 'k'));
  }
}

TEST_F(SettingsFolder, AHotKeysFileOnAnotherFileSystemIsCopiedWholeThenRemoved) {
  // An array and not a literal pointer, because mkdtemp writes the name it chose over the Xs.
  char pattern[] = "/dev/shm/orrendel-home-XXXXXX";
  if (!mkdtemp(pattern)) GTEST_SKIP() << "skipped: no /dev/shm";
  const fs::path otherHome = pattern;
  struct stat there {}, here {};
  stat(otherHome.c_str(), &there);
  stat(scratch.path.c_str(), &here);
  // A rename cannot cross file systems, and that is the situation wanted here. On a single device
  // a plain rename would do and the copy would go untested.
  if (there.st_dev == here.st_dev) {
    fs::remove_all(otherHome);
    GTEST_SKIP() << "skipped: /dev/shm and /tmp are one file system here";
  }
  setenv("HOME", otherHome.c_str(), 1);
  const std::string hotKeys(160, '\x09');
  TemporaryDirectory::Write(otherHome / "HOTKEY.CFG", hotKeys);
  const fs::path folder = scratch.path / "settings";
  StderrCapture captured;
  std::string problem;
  EXPECT_TRUE(xdg::EnterSettingsFolder(folder, problem)) << problem;
  EXPECT_EQ(captured.Stop(), "Orrendel: moved the hot keys file '" + (otherHome / "HOTKEY.CFG").string() +
                                 "' into the settings folder '" + folder.string() + "'\n");
  EXPECT_EQ(Read(folder / "HOTKEY.CFG"), hotKeys);
  EXPECT_FALSE(fs::exists(otherHome / "HOTKEY.CFG"));
  // The copied file is the sole entry, so nothing temporary stays behind in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no partial file left";
  fs::remove_all(otherHome);
}

TEST_F(SettingsFolder, AFolderThatCannotBeMadeChangesNothing) {
  TemporaryDirectory::Write(home / "HOTKEY.CFG", std::string(160, 'k'));
  TemporaryDirectory::Write(scratch.path / "file", "x");
  StderrCapture captured;
  std::string problem;
  EXPECT_FALSE(xdg::EnterSettingsFolder(scratch.path / "file/orrendel", problem));
  // The inner message, with the part that failed, is wrapped in one naming the folder asked for.
  // The checks below show that a failure at this first step leaves the hot keys file and the
  // working directory alone.
  EXPECT_EQ(problem, "cannot make the settings folder '" + (scratch.path / "file/orrendel").string() + "': '" +
                         (scratch.path / "file").string() + "': Not a directory");
  EXPECT_EQ(captured.Stop(), "");
  EXPECT_EQ(fs::current_path(), started);
  EXPECT_EQ(Read(home / "HOTKEY.CFG"), std::string(160, 'k'));
}

}  // namespace
