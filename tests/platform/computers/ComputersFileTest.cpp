/*
 * Checks how the text of a computers' file becomes names, monitors and commands, and how the file
 * on disk is read and edited. A parse gives either the computers or a problem, and the tests
 * compare the problem's wording because it is what the user gets to see. Tests that write a file
 * set its mode themselves, since reading depends on who can write to it. The editing tests then
 * look at the raw bytes as well as the parsed result, to see that an edit keeps the rest of the
 * file and that a refused edit changes nothing.
 */
#include "computers/ComputersFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TemporaryDirectory.h"

namespace computers = platform::computers;
namespace displays = platform::displays;

namespace {

// Gives the file's bytes unchanged, and an empty string if it cannot be opened. It is apart from
// computers::Read, the type of a parse's result.
std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The three monitors cover the three ways to give an input: by name, as a vendor feature with its
// value, and as a bare value, here with verify switched off. The opening comment line is there for
// the editing test, which looks for it afterwards.
constexpr const char* kExample =
    "# The desk at work.\n"
    "[General]\n"
    "Run=logger;-t;orrendel;switched\n"
    "CommandSeconds=3\n"
    "\n"
    "[Computer 2]\n"
    "Name=Work laptop\n"
    "Monitor1=model=U2720Q;input=HDMI-1;\n"
    "Monitor2=manufacturer=GSM;serial=7XK;input=0xF4:0x0090;\n"
    "Monitor3=serial=ABC;input=0x0f;verify=false;\n"
    "Run=sh;-c;echo on the laptop\n";

TEST(ComputersFile, ReadsNamesMonitorsAndCommands) {
  const computers::Read read = computers::ParseComputers(kExample);
  ASSERT_TRUE(read.computers) << read.problem;
  const computers::Computers& parsed = *read.computers;
  EXPECT_EQ(parsed.anyPortCommand, (std::vector<std::string>{"logger", "-t", "orrendel", "switched"}));
  EXPECT_EQ(parsed.commandSeconds, 3u);
  ASSERT_EQ(parsed.ports.count(2), 1u);
  const computers::Computer& laptop = parsed.ports.at(2);
  EXPECT_EQ(laptop.name, "Work laptop");
  EXPECT_EQ(laptop.command, (std::vector<std::string>{"sh", "-c", "echo on the laptop"}));
  // Each entry holds manufacturer, model and serial, then feature, value and verify. HDMI-1
  // becomes value 0x11 of feature 0x60, and a bare 0x0f goes to 0x60 too, while 0xF4:0x0090 names
  // its own feature. Without a verify item the first is verified and the vendor one is not.
  const std::vector<displays::MonitorInput> expected = {
      {{"", "U2720Q", ""}, {0x60, 0x11, true}},
      {{"GSM", "", "7XK"}, {0xF4, 0x0090, false}},
      {{"", "", "ABC"}, {0x60, 0x0F, false}},
  };
  EXPECT_EQ(laptop.monitors, expected);
}

TEST(ComputersFile, AnEmptyFileIsNoComputersWithTheDefaultTime) {
  const computers::Read read = computers::ParseComputers("# nothing yet\n");
  ASSERT_TRUE(read.computers);
  EXPECT_EQ(*read.computers, computers::Computers{});
  // The comparison with a default Computers would hold for any default, so the number itself is
  // pinned here.
  EXPECT_EQ(read.computers->commandSeconds, 10u);
}

struct Refusal {
  const char* text;
  const char* problem;
};

TEST(ComputersFile, RefusesWhatDoesNotParseNamingTheLine) {
  // A line GLib cannot read is named by its number, while a wrong group, key or value is named by
  // its group and key. The \x bytes are the curly quotes of GLib's own message in UTF-8.
  const Refusal cases[] = {
      {"[Computer 1]\nName=A\nthis is no key\n",
       "line 3: Key file contains line \xE2\x80\x9Cthis is no key\xE2\x80\x9D which is not a key-value pair, group, "
       "or comment"},
      {"[Computer 5]\nName=A\n", "[Computer 5]: not a group of the file ([General], [Computer 1] to [Computer 4])"},
      {"[Computer 1]\nColour=red\n",
       "[Computer 1] Colour: not a key of a computer (Name, Run, Monitor1, Monitor2, ...)"},
      {"[Computer 1]\nMonitor1=model=X;input=HDMX;\n",
       "[Computer 1] Monitor1: 'HDMX' is no input: a name (HDMI-1, DisplayPort-1, ...), a value (0x11) or a vendor "
       "feature and value (0xF4:0x0090)"},
      {"[Computer 1]\nMonitor1=model=X;\n", "[Computer 1] Monitor1: no input= is given"},
      {"[Computer 1]\nMonitor1=U2720Q;input=HDMI-1;\n",
       "[Computer 1] Monitor1: 'U2720Q' is no match: manufacturer=TEXT, model=TEXT or serial=TEXT"},
      {"[General]\nCommandSeconds=0\n", "[General] CommandSeconds: not a number of seconds above 0"},
  };
  for (const Refusal& refusal : cases) {
    const computers::Read read = computers::ParseComputers(refusal.text);
    EXPECT_FALSE(read.computers) << refusal.text;
    EXPECT_EQ(read.problem, refusal.problem) << refusal.text;
  }
}

TEST(ComputersFile, AFileOthersCanWriteToIsRefusedWithItsMode) {
  TemporaryDirectory folder;
  const std::filesystem::path file = folder.path / "computers.conf";
  TemporaryDirectory::Write(file, kExample);
  // 0620 lets the group write and 0644, set further down, lets others only read: being readable is
  // no ground for refusal.
  chmod(file.c_str(), 0620);
  computers::Read read = computers::ReadComputersFile(file);
  EXPECT_FALSE(read.computers);
  EXPECT_EQ(read.problem, "Orrendel: " + file.string() +
                              " is refused: others can write to it (mode 0620); chmod go-w makes it the user's own");
  chmod(file.c_str(), 0644);
  read = computers::ReadComputersFile(file);
  ASSERT_TRUE(read.computers) << read.problem;
  EXPECT_EQ(read.computers->ports.at(2).name, "Work laptop");
}

TEST(ComputersFile, OwnershipRefusesAnotherUsersFile) {
  // The status is filled in by hand because giving a real file to another user takes root.
  struct stat status {};
  status.st_mode = S_IFREG | 0600;
  status.st_uid = geteuid() + 1;
  EXPECT_EQ(computers::RefusedOwnership(status), "it belongs to another user (uid " + std::to_string(status.st_uid) + ")");
  status.st_uid = geteuid();
  EXPECT_EQ(computers::RefusedOwnership(status), "");
  // The owner is right this time, so the refusal comes from the write bit for others: the one
  // check covers both owner and mode.
  status.st_mode = S_IFREG | 0602;
  EXPECT_NE(computers::RefusedOwnership(status), "");
}

TEST(ComputersFile, AMissingFileIsNoComputers) {
  TemporaryDirectory folder;
  const computers::Read read = computers::ReadComputersFile(folder.path / "computers.conf");
  // No file counts as a valid, empty result and not as a problem, so a user who never wrote one
  // gets no error.
  ASSERT_TRUE(read.computers);
  EXPECT_TRUE(read.computers->ports.empty());
}

TEST(ComputersFile, EditingKeepsCommentsAndOtherGroupsAndWritesTheUsersOwnFile) {
  TemporaryDirectory folder;
  const std::filesystem::path file = folder.path / "computers.conf";
  TemporaryDirectory::Write(file, kExample);
  chmod(file.c_str(), 0644);
  std::string problem;
  // The example has no [Computer 1], so this edit also has to add a group beside the existing
  // ones.
  ASSERT_TRUE(computers::EditComputersFile(
      file, [](GKeyFile* keys) { g_key_file_set_string(keys, "Computer 1", "Name", "Home desktop"); }, problem))
      << problem;
  const std::string written = Read(file);
  EXPECT_NE(written.find("# The desk at work.\n"), std::string::npos) << written;
  EXPECT_NE(written.find("Name=Work laptop"), std::string::npos) << written;
  const computers::Read read = computers::ParseComputers(written);
  ASSERT_TRUE(read.computers) << read.problem;
  EXPECT_EQ(read.computers->ports.at(1).name, "Home desktop");
  EXPECT_EQ(read.computers->ports.at(2).monitors.size(), 3u);
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  // The mask drops the file type and keeps the permission bits. The file started as 0644, so 0600
  // shows that the edit narrows the mode.
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  // A default directory_iterator is the end, so the distance is the number of entries:
  // computers.conf alone makes 1.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1) << "no temporary file is left";
}

TEST(ComputersFile, EditingAFileThatDoesNotParseLeavesIt) {
  TemporaryDirectory folder;
  const std::filesystem::path file = folder.path / "computers.conf";
  TemporaryDirectory::Write(file, "not a key file\n");
  chmod(file.c_str(), 0600);
  std::string problem;
  EXPECT_FALSE(computers::EditComputersFile(
      file, [](GKeyFile* keys) { g_key_file_set_string(keys, "Computer 1", "Name", "X"); }, problem));
  EXPECT_EQ(problem.rfind(file.string() + " is refused: line 1: ", 0), 0u) << problem;
  EXPECT_EQ(Read(file), "not a key file\n");
}

TEST(ComputersFile, MonitorEntriesReadBackAsWritten) {
  // Verify is set both ways for feature 0x60 and for vendor features, so an entry that left out a
  // setting differing from the default would not read back equal.
  const displays::MonitorInput monitors[] = {
      {{"", "U2720Q", ""}, {0x60, 0x11, true}},
      {{"DEL", "", "7XK"}, {0xF4, 0x0090, false}},
      {{"", "", "S"}, {0x60, 0x1B, false}},
      {{"", "M", ""}, {0xE0, 0x0001, true}},
  };
  for (const displays::MonitorInput& monitor : monitors) {
    std::string text = "[Computer 1]\nMonitor1=";
    // The items are joined as in the file's lists, with a semicolon after each one.
    for (const std::string& item : computers::MonitorEntry(monitor)) text += item + ";";
    const computers::Read read = computers::ParseComputers(text + "\n");
    ASSERT_TRUE(read.computers) << text << read.problem;
    EXPECT_EQ(read.computers->ports.at(1).monitors, std::vector<displays::MonitorInput>{monitor}) << text;
  }
}

}  // namespace
