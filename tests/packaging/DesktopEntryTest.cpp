// The desktop entry speaks every language the bundle has: its name, generic name, comment and
// keywords, and the entry is one the desktop's own validator accepts.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The entry the package installs: the one desktop file of the sources.
fs::path DesktopEntry() {
  std::vector<fs::path> entries;
  for (const fs::directory_entry& each : fs::directory_iterator(ORRENDEL_SOURCE_DIR "/desktop"))
    if (each.path().extension() == ".desktop") entries.push_back(each.path());
  // None or several give an empty path, which the first test refuses, so directory order never
  // decides which entry is tested.
  return entries.size() == 1 ? entries.front() : fs::path();
}

// Takes what stands before the first '=' of a line: "Name[de]=Orrendel" gives "Name[de]". Group
// headers and blank lines have no '=' and drop out, and keys of different groups land in the same
// set.
std::set<std::string> KeysOf(const fs::path& file) {
  std::set<std::string> keys;
  std::ifstream stream(file);
  for (std::string line; std::getline(stream, line);)
    if (size_t equals = line.find('='); equals != std::string::npos && line[0] != '#') keys.insert(line.substr(0, equals));
  return keys;
}

// Reads each language off a folder's stem, so de.lproj gives "de"; en is left out, so no [en] keys
// are asked for. The sorting matters because directory order is unspecified and a test compares
// the result with a fixed list.
std::vector<std::string> BundleLanguages() {
  std::vector<std::string> languages;
  for (const fs::directory_entry& each : fs::directory_iterator(ORRENDEL_SOURCE_DIR "/bundle"))
    if (each.path().extension() == ".lproj" && each.path().stem() != "en") languages.push_back(each.path().stem());
  std::sort(languages.begin(), languages.end());
  return languages;
}

}  // namespace

TEST(DesktopEntry, NamesTheProgramInEveryLanguageOfTheBundle) {
  const fs::path entry = DesktopEntry();
  ASSERT_FALSE(entry.empty()) << "one .desktop file in desktop/";
  const std::set<std::string> keys = KeysOf(entry);
  const std::vector<std::string> languages = BundleLanguages();
  // With an empty list the loop below would check nothing and pass. A new .lproj folder needs its
  // code added here, in sorted position.
  EXPECT_EQ(languages, (std::vector<std::string>{"de", "es", "fr"}));
  for (const std::string& language : languages)
    for (const char* key : {"Name", "GenericName", "Comment", "Keywords"})
      EXPECT_TRUE(keys.count(std::string(key) + "[" + language + "]")) << key << "[" << language << "]";
}

TEST(DesktopEntry, TheValidatorAcceptsIt) {
  if (!fs::exists("/usr/bin/desktop-file-validate")) GTEST_SKIP() << "skipped: desktop-file-validate is not installed";
  const std::string command = "/usr/bin/desktop-file-validate '" + DesktopEntry().string() + "' 2>&1";
  FILE* output = popen(command.c_str(), "r");
  ASSERT_NE(output, nullptr);
  std::string said;
  char buffer[512];
  while (size_t read = fread(buffer, 1, sizeof buffer, output)) said.append(buffer, read);
  const int status = pclose(output);
  // The exit status decides here; mere hints and warnings do not fail the test.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
  EXPECT_EQ(said.find("error:"), std::string::npos) << said;
}

TEST(DesktopEntry, TheAppStreamSummaryIsInEveryLanguageOfTheBundle) {
  std::ifstream file(ORRENDEL_SOURCE_DIR "/desktop/org.orrendel.Orrendel.metainfo.xml");
  ASSERT_TRUE(file.good());
  const std::string text((std::istreambuf_iterator<char>(file)), {});
  // The opening tag is searched as literal text, so single quotes or a further attribute in the
  // tag would not match.
  for (const std::string& language : BundleLanguages())
    EXPECT_NE(text.find("<summary xml:lang=\"" + language + "\">"), std::string::npos) << language;
}
