// The Debian package made from this build (the Package.Make fixture runs cpack once), unpacked
// and read as dpkg and the desktop read it: every installed path, the control fields, the
// desktop entry and the AppStream metadata.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "TemporaryDirectory.h"

namespace fs = std::filesystem;

namespace {

// The build directory is a string literal set at compile time, so the two literals join into one
// path.
const fs::path kPackages = ORRENDEL_BUILD_DIR "/package-test";
// It has no leading slash, because it is compared with paths relative to the unpacked root as well
// as appended to it.
const std::string kBundle = "usr/lib/orrendel/Orrendel.app";

// What the command prints on standard output; its exit status in `status`.
std::string Output(const std::string& command, int* status = nullptr) {
  // The command goes through the shell, so callers quote their paths, and add 2>&1 where error
  // messages should be part of the result.
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  while (size_t count = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, count);
  // Closed only after everything has been read, so the command never writes into a closed pipe.
  // pclose() waits for it and returns a wait status, which the next line decodes: the exit code,
  // or -1 for an end by a signal.
  const int ended = pclose(pipe);
  if (status) *status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
  return output;
}

// The name is pasted into a shell command without quotes, so pass plain tool names only.
bool Installed(const std::string& tool) { return std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) == 0; }

// The package, unpacked into a directory of the test's own.
class Package : public testing::Test {
 protected:
  void SetUp() override {
    // Expects a single package there: with several, the last one met would be taken, and the
    // iteration order is unspecified.
    for (const auto& entry : fs::directory_iterator(kPackages))
      if (entry.path().extension() == ".deb") deb = entry.path();
    ASSERT_FALSE(deb.empty()) << "no package in " << kPackages;
    int status = 0;
    // This only extracts the files: no maintainer script runs and the system's package database
    // stays untouched. Each test gets a tree of its own.
    Output("dpkg-deb -x '" + deb.string() + "' '" + root.path.string() + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << "dpkg-deb cannot unpack " << deb;
  }

  std::string Field(const std::string& name) const {
    // Asked for a single field, dpkg-deb prints its value without the name. Only line breaks at
    // the end are cut; those inside stay, and the Description check needs them.
    std::string value = Output("dpkg-deb -f '" + deb.string() + "' " + name);
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  fs::path deb;
  TemporaryDirectory root;
};

// The kind selects the checks: kFile wants mode 0644, kProgram 0755 and kModule 0644, both without
// a symbol table, kLinkToProgram the exact link target, and kGzip the two bytes that open a gzip
// file.
enum class Kind { kFile, kProgram, kModule, kLinkToProgram, kGzip };

struct InstalledPath {
  // Relative to the package's root. With a leading slash, joining it to the root would yield the
  // absolute path alone and the test would look at the running system.
  const char* path;
  Kind kind;
};

// Every path the package installs, but the bundle's resources (checked as a whole below).
const InstalledPath kPaths[] = {
    {"usr/bin/orrendel", Kind::kLinkToProgram},
    {"usr/lib/orrendel/Orrendel.app/Contents/MacOS/Orrendel", Kind::kProgram},
    {"usr/lib/orrendel/Orrendel.app/Contents/PlugIns/Program.so", Kind::kModule},
    {"usr/lib/orrendel/Orrendel.app/Contents/PlugIns/CommandLine.so", Kind::kModule},
    {"usr/lib/orrendel/Orrendel.app/Contents/PlugIns/Desktop.so", Kind::kModule},
    {"usr/lib/orrendel/Orrendel.app/Contents/PlugIns/Console.so", Kind::kModule},
    {"lib/udev/rules.d/70-orrendel.rules", Kind::kFile},
    {"usr/share/applications/org.orrendel.Orrendel.desktop", Kind::kFile},
    {"usr/share/metainfo/org.orrendel.Orrendel.metainfo.xml", Kind::kFile},
    {"usr/share/dbus-1/interfaces/org.orrendel.Orrendel1.xml", Kind::kFile},
    {"usr/share/icons/hicolor/128x128/apps/org.orrendel.Orrendel.png", Kind::kFile},
    {"usr/share/icons/hicolor/128x128/apps/org.orrendel.Orrendel-pc1.png", Kind::kFile},
    {"usr/share/icons/hicolor/128x128/apps/org.orrendel.Orrendel-pc2.png", Kind::kFile},
    {"usr/share/icons/hicolor/128x128/apps/org.orrendel.Orrendel-pc3.png", Kind::kFile},
    {"usr/share/icons/hicolor/128x128/apps/org.orrendel.Orrendel-pc4.png", Kind::kFile},
    {"usr/share/icons/hicolor/symbolic/apps/org.orrendel.Orrendel-symbolic.svg", Kind::kFile},
    {"usr/share/icons/hicolor/symbolic/apps/org.orrendel.Orrendel-pc1-symbolic.svg", Kind::kFile},
    {"usr/share/icons/hicolor/symbolic/apps/org.orrendel.Orrendel-pc2-symbolic.svg", Kind::kFile},
    {"usr/share/icons/hicolor/symbolic/apps/org.orrendel.Orrendel-pc3-symbolic.svg", Kind::kFile},
    {"usr/share/icons/hicolor/symbolic/apps/org.orrendel.Orrendel-pc4-symbolic.svg", Kind::kFile},
    {"usr/share/doc/orrendel/changelog.gz", Kind::kGzip},
    {"usr/share/doc/orrendel/copyright", Kind::kFile},
    {"usr/share/man/man1/orrendel.1.gz", Kind::kGzip},
    {"usr/share/bash-completion/completions/orrendel", Kind::kFile},
    {"usr/share/zsh/vendor-completions/_orrendel", Kind::kFile},
    {"usr/share/fish/vendor_completions.d/orrendel.fish", Kind::kFile},
};

bool HasSymbolTable(const fs::path& program) {
  // Stripping removes .symtab but leaves .dynsym, which a dynamically linked file needs. A failing
  // readelf prints no sections and would look like a stripped file, so callers check first that
  // the tool is installed.
  return Output("readelf -S '" + program.string() + "'").find(".symtab") != std::string::npos;
}

TEST_F(Package, InstallsEveryPathInItsPlaceAndNothingElse) {
  // The check runs both ways: the table's paths are looked up in the tree and collected here, then
  // the tree is walked for files that are not among them.
  std::set<std::string> expected;
  for (const InstalledPath& installed : kPaths) {
    expected.insert(installed.path);
    const fs::path path = root.path / installed.path;
    SCOPED_TRACE(installed.path);
    switch (installed.kind) {
      case Kind::kFile:
        // symlink_status() does not follow links, so a link in the place of a file fails.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        // The mask keeps the nine read, write and execute bits; set-id and sticky bits are not
        // compared.
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0644));
        break;
      case Kind::kProgram:
      case Kind::kModule:
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        // The modules are loaded, not executed, so they go without the execute bits the program
        // needs.
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                  fs::perms(installed.kind == Kind::kProgram ? 0755 : 0644));
        if (Installed("readelf")) {
          EXPECT_FALSE(HasSymbolTable(path)) << "stripped";
        }
        break;
      case Kind::kLinkToProgram:
        ASSERT_TRUE(fs::is_symlink(path));
        // The target is relative to usr/bin, so it leads to usr/lib both here and on an installed
        // system. An absolute one would leave the unpacked tree, and the next check would look at
        // the host.
        EXPECT_EQ(fs::read_symlink(path), fs::path("../lib/orrendel/Orrendel.app/Contents/MacOS/Orrendel"));
        EXPECT_TRUE(fs::is_regular_file(path)) << "it leads to the program";
        break;
      case Kind::kGzip: {
        std::ifstream file(path, std::ios::binary);
        // The zeros stay when the file is missing or too short, so the comparison fails then too.
        char magic[2] = {};
        file.read(magic, 2);
        EXPECT_EQ(std::string(magic, 2), "\x1f\x8b");
        break;
      }
    }
  }

  // The bundle's resources, once: the nibs, the icon families, the strings.
  const fs::path resources = root.path / kBundle / "Contents" / "Resources";
  // A sample: the walk below accepts whatever lies under Resources, so a resource missing from
  // this list goes unnoticed if the package loses it.
  for (const char* resource : {"main.nib", "USBMENUDOCK.nib", "pc1.icns", "pc4.icns", "tessaline.icns",
                               "Orrendel.png", "en.lproj", "icons/hicolor/index.theme",
                               "icons/hicolor/128x128/apps/org.orrendel.Orrendel-pc4.png",
                               "icons/hicolor/symbolic/apps/org.orrendel.Orrendel-pc4-symbolic.svg"})
    EXPECT_TRUE(fs::exists(resources / resource)) << resource;
  std::vector<std::string> unexpected;
  for (const auto& entry : fs::recursive_directory_iterator(root.path)) {
    // Directories themselves are not compared, so an extra empty one passes. A link to a directory
    // is not skipped, since its own status is examined.
    if (fs::is_directory(entry.symlink_status())) continue;
    const std::string path = fs::relative(entry.path(), root.path).string();
    // The slash at the end of the prefix matters: without it a sibling such as "Resources.old"
    // would pass as well.
    if (!expected.contains(path) && !path.starts_with(kBundle + "/Contents/Resources/")) unexpected.push_back(path);
  }
  EXPECT_TRUE(unexpected.empty()) << "installed, and not in the table: " << testing::PrintToString(unexpected);
}

TEST_F(Package, ItsControlFieldsSayWhoAndWhatAndHowLarge) {
  EXPECT_EQ(Field("Package"), "orrendel");
  const std::string maintainer = Field("Maintainer");
  EXPECT_NE(maintainer.find('@'), std::string::npos) << maintainer;
  EXPECT_EQ(maintainer.find("localhost"), std::string::npos) << maintainer;
  const std::string description = Field("Description");
  // The first line is the summary, and the extended description follows the first line break.
  const size_t lineBreak = description.find('\n');
  ASSERT_NE(lineBreak, std::string::npos) << "an extended description after the summary";
  EXPECT_EQ(description.substr(0, lineBreak), "Controls a USB KVM switch from the desktop");
  // The length counts the raw text, including line breaks and the leading space of each
  // continuation line.
  EXPECT_GT(description.size() - lineBreak, 200u) << description;
  // The libraries of the program and of its desktop module, which it loads itself.
  const std::string depends = Field("Depends");
  for (const char* package : {"libc6", "libglib2.0-0", "libgtk-3-0"})
    EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
  // The monitors' library, loaded only when monitors are asked for, is recommended, not needed.
  EXPECT_EQ(depends.find("libddcutil"), std::string::npos) << depends;
  // Compared whole: a version condition or a second package here would fail.
  EXPECT_EQ(Field("Recommends"), "libddcutil4");

  // As dpkg counts it: each file in blocks of 1 KiB rounded up, and one for each other entry.
  uintmax_t kibibytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root.path)) {
    // A file of 1 byte counts 1, one of 1024 bytes 2047 / 1024 = 1, one of 1025 bytes 2, and an
    // empty one 0. Directories and links count 1 each; a link's target is not measured, because
    // its own status is examined. The iterator does not yield the root itself.
    kibibytes += fs::is_regular_file(entry.symlink_status()) ? (fs::file_size(entry.path()) + 1023) / 1024 : 1;
  }
  EXPECT_EQ(Field("Installed-Size"), std::to_string(kibibytes));
}

TEST_F(Package, TheDesktopEntryAndTheMetadataValidate) {
  // One missing tool skips both halves of the test.
  if (!Installed("desktop-file-validate") || !Installed("appstreamcli"))
    GTEST_SKIP() << "skipped: desktop-file-utils or appstream is not installed";
  int status = 0;
  const std::string desktop = (root.path / "usr/share/applications/org.orrendel.Orrendel.desktop").string();
  const std::string said = Output("desktop-file-validate '" + desktop + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << said;
  // The validator can succeed and still print hints, so the exit status alone would not show them.
  EXPECT_EQ(said, "") << "not even a hint";
  const std::string metainfo = (root.path / "usr/share/metainfo/org.orrendel.Orrendel.metainfo.xml").string();
  // Without network access the result does not depend on whether the links in the metadata can be
  // reached.
  const std::string validated = Output("appstreamcli validate --no-net --no-color '" + metainfo + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << validated;
  // Warnings are searched for by their prefix; lesser remarks may appear.
  EXPECT_EQ(validated.find("W: "), std::string::npos) << validated;
}

// cmake --install with another prefix: the udev rule still goes into udev's own folder, as its
// pkg-config file names it, and the rest under the prefix.
TEST(Install, TheUdevRuleGoesWhereUdevReadsItWhateverThePrefix) {
  if (!Installed("pkg-config")) GTEST_SKIP() << "skipped: pkg-config is not installed";
  // The expected folder comes from the system the test runs on, since distributions place it
  // differently, for example /lib/udev or /usr/lib/udev.
  std::string udev = Output("pkg-config --variable=udevdir udev");
  while (!udev.empty() && udev.back() == '\n') udev.pop_back();
  ASSERT_FALSE(udev.empty()) << "udev's pkg-config file names no folder";
  const TemporaryDirectory destination;
  int status = 0;
  // DESTDIR is put in front of every absolute install path, so /opt/orrendel and udev's folder
  // both land in the temporary directory and no root rights are needed.
  const std::string said = Output("DESTDIR='" + destination.path.string() + "' cmake --install " ORRENDEL_BUILD_DIR
                                  " --prefix /opt/orrendel 2>&1", &status);
  ASSERT_EQ(status, 0) << said;
  const fs::path root = destination.path;
  // relative_path() turns "/lib/udev" into "lib/udev"; joined as it is, the absolute path would
  // replace the staging root.
  EXPECT_TRUE(fs::is_regular_file(root / fs::path(udev).relative_path() / "rules.d" / "70-orrendel.rules"));
  EXPECT_FALSE(fs::exists(root / "opt/orrendel/lib/udev")) << "not under the prefix, where udev never reads";
  EXPECT_TRUE(fs::is_regular_file(root / "opt/orrendel/lib/orrendel/Orrendel.app/Contents/MacOS/Orrendel"));
  // is_symlink() looks at the link itself, so this does not check where it leads.
  EXPECT_TRUE(fs::is_symlink(root / "opt/orrendel/bin/orrendel"));
}

}  // namespace
