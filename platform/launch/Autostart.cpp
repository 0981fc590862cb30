#include "launch/Autostart.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace platform::launch {
namespace {

namespace fs = std::filesystem;

// An Exec value that is one argument whatever the path holds.
std::string Quoted(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

// The autostart folder, empty when there is no home to put it in.
fs::path AutostartFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return fs::path(config) / "autostart";
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return fs::path(home) / ".config" / "autostart";
  return {};
}

// Removes the file; true when there was one. No folder is no file.
bool Remove(const fs::path& file, std::string& problem) {
  std::error_code error;
  const bool removed = fs::remove(file, error);
  if (error == std::errc::not_a_directory) return false;
  if (error) problem = file.string() + ": " + error.message();
  return removed;
}

}  // namespace

std::string AutostartEntryPath() {
  const fs::path folder = AutostartFolder();
  return folder.empty() ? std::string() : (folder / "org.orrendel.Orrendel.desktop").string();
}

AutostartChange SetAutostart(bool on, const std::string& executable, std::string& problem) {
  const fs::path entry = AutostartEntryPath();
  if (entry.empty()) {
    problem = "no home directory for the autostart entry";
    return AutostartChange::kFailed;
  }
  const fs::path earlier = entry.parent_path() / "orrendel.desktop";
  problem.clear();
  if (!on) {
    const bool removedEntry = Remove(entry, problem);
    const bool removedEarlier = Remove(earlier, problem);
    const bool removed = removedEntry || removedEarlier;
    if (!problem.empty()) return AutostartChange::kFailed;
    return removed ? AutostartChange::kRemoved : AutostartChange::kNothingToRemove;
  }
  std::error_code error;
  fs::create_directories(entry.parent_path(), error);
  if (error) {
    problem = entry.parent_path().string() + ": " + error.message();
    return AutostartChange::kFailed;
  }
  // Written whole beside the entry, then put in its place: a session starting meanwhile
  // never reads half an entry.
  const fs::path written = entry.string() + ".new";
  {
    std::ofstream file(written, std::ios::trunc);
    file << "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Orrendel\n"
            "Comment=Switch your USB KVM switch to another computer\n"
            "Exec=" << Quoted(executable) << "\n"
            "Icon=org.orrendel.Orrendel\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n";
    if (!file.flush()) {
      problem = written.string() + ": " + std::strerror(errno);
      fs::remove(written, error);
      return AutostartChange::kFailed;
    }
  }
  fs::rename(written, entry, error);
  if (error) {
    problem = entry.string() + ": " + error.message();
    fs::remove(written, error);
    return AutostartChange::kFailed;
  }
  Remove(earlier, problem);  // else the session would start a second one
  return problem.empty() ? AutostartChange::kWritten : AutostartChange::kFailed;
}

}  // namespace platform::launch
