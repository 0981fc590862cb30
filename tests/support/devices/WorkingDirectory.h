// A fresh working directory for a test, so the program's files ("HOTKEY.CFG") land there;
// the previous working directory comes back, and the directory goes with all it holds.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

class TemporaryWorkingDirectory {
 public:
  TemporaryWorkingDirectory() : previous(std::filesystem::current_path()) {
    char pattern[] = "/tmp/orrendel-cwd-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path = pattern;
    if (!path.empty()) std::filesystem::current_path(path);
  }
  ~TemporaryWorkingDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  TemporaryWorkingDirectory(const TemporaryWorkingDirectory&) = delete;
  TemporaryWorkingDirectory& operator=(const TemporaryWorkingDirectory&) = delete;

  std::filesystem::path previous;
  std::filesystem::path path;  // empty when no directory could be made
};
