/*
 * Follows one computers' file through its life: loaded, edited, then replaced by one that does not
 * parse. Changes on disk are noticed only while GLib's default context is dispatched, so each is
 * awaited with DispatchUntil before anything is checked.
 */
#include "computers/Computers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "DispatchUntil.h"
#include "StderrCapture.h"
#include "TemporaryDirectory.h"
#include "computers/ComputersFile.h"

namespace computers = platform::computers;

namespace {

TEST(Computers, FollowsTheFileAsItIsWrittenAndRefused) {
  TemporaryDirectory folder;
  const std::string file = folder.path / "computers.conf";
  TemporaryDirectory::Write(file, "[Computer 2]\nName=Work laptop\n");
  chmod(file.c_str(), 0600);
  int changes = 0;
  computers::OnComputersChange([&] { ++changes; });
  computers::FollowComputersFile(file);
  EXPECT_EQ(computers::NameOfComputer(2), "Work laptop");
  EXPECT_EQ(computers::WithComputerName("Computer 2", 2), "Computer 2 \xE2\x80\x94 Work laptop");
  EXPECT_EQ(computers::WithComputerName("Computer 1", 1), "Computer 1");

  std::string problem;
  ASSERT_TRUE(computers::EditComputersFile(
      file, [](GKeyFile* keys) { g_key_file_set_string(keys, "Computer 2", "Name", "Build box"); }, problem));
  EXPECT_TRUE(DispatchUntil([] { return computers::NameOfComputer(2) == "Build box"; }));
  // A lower bound, as one write may be noticed more than once.
  EXPECT_GE(changes, 2);

  // Capturing starts after the good edit, so the text compared below is the refusal alone.
  StderrCapture errors;
  // Put in place whole, as an editor saving does, so that no half-written file is read.
  TemporaryDirectory::Write(file + ".new", "[Computer 2]\nName=Build box\nbroken\n");
  chmod((file + ".new").c_str(), 0600);
  std::filesystem::rename(file + ".new", file);
  // A refused file does not leave the former names in use: they become empty.
  EXPECT_TRUE(DispatchUntil([] { return computers::NameOfComputer(2).empty(); }));
  // The literal is split before "broken" because b is a hex digit and would be read as part of
  // \x9C.
  EXPECT_EQ(errors.Stop(), "Orrendel: " + file + " is refused: line 3: Key file contains line \xE2\x80\x9C" +
                               "broken\xE2\x80\x9D which is not a key-value pair, group, or comment\n");
}

}  // namespace
