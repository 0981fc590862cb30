// scripts/install-deps asks apt for what is missing: without options only what building and
// running needs (make run), with --tests the test tools too. dpkg-query and apt-get are stand-ins
// here that find nothing installed and write down what they were asked to install.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "TemporaryDirectory.h"

namespace {

using testing::Contains;
using testing::IsSupersetOf;
using testing::Not;

class InstallDeps : public testing::Test {
 protected:
  InstallDeps() {
    const std::string bin = directory.path / "bin";
    std::filesystem::create_directory(bin);
    Tool("dpkg-query", "exit 1\n");
    Tool("apt-get", "[ \"$1\" = install ] && shift 3 && printf '%s\\n' \"$@\" > " + Asked() + "\nexit 0\n");
    Tool("id", "echo 0\n");  // as root: no sudo in front
  }

  void Tool(const std::string& name, const std::string& body) {
    const std::string path = directory.path / "bin" / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
  }
  std::string Asked() const { return directory.path / "asked"; }

  // The packages the script asked apt to install, after its exit status.
  int Run(const std::string& options, std::vector<std::string>& asked) {
    const std::string command = "PATH=" + (directory.path / "bin").string() + ":/usr/bin:/bin " ORRENDEL_SOURCE_DIR
                                "/scripts/install-deps " + options + " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream file(Asked());
    for (std::string line; std::getline(file, line);) asked.push_back(line);
    return WEXITSTATUS(status);
  }

  TemporaryDirectory directory;
};

const std::vector<std::string> kBuildAndRun = {"cmake", "g++", "libgtk-3-dev", "libicns-dev", "icnsutils",
                                               "libudev-dev", "libgtest-dev", "libddcutil-dev"};
const std::vector<std::string> kTestTools = {"qemu-system-x86", "linux-image-amd64", "busybox-static", "clang",
                                             "libfuzzer-14-dev", "xvfb", "tmux", "dbus-daemon", "libbenchmark-dev",
                                             "ddcutil", "i2c-tools"};

TEST_F(InstallDeps, WithoutOptionsOnlyWhatBuildingAndRunningNeeds) {
  std::vector<std::string> asked;
  EXPECT_EQ(Run("", asked), 0);
  EXPECT_THAT(asked, IsSupersetOf(kBuildAndRun));
  for (const std::string& tool : kTestTools) EXPECT_THAT(asked, Not(Contains(tool))) << tool;
}

TEST_F(InstallDeps, WithTestsTheTestToolsToo) {
  std::vector<std::string> asked;
  EXPECT_EQ(Run("--tests", asked), 0);
  EXPECT_THAT(asked, IsSupersetOf(kBuildAndRun));
  EXPECT_THAT(asked, IsSupersetOf(kTestTools));
}

TEST_F(InstallDeps, AnUnknownOptionIsRefusedAndInstallsNothing) {
  std::vector<std::string> asked;
  EXPECT_EQ(Run("--test", asked), 2);
  EXPECT_TRUE(asked.empty());
}

}  // namespace
