/*
 * Turns starting with the desktop session on or off by writing or deleting a desktop entry in the
 * person's configuration folder. SetAutostart gets the place from AutostartEntryPath; a failure
 * returns false with the reason in problem, naming the path or the missing home directory.
 */
#include "frontends/gtk/Autostart.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace platform::gtk {
namespace {

namespace fs = std::filesystem;

// An Exec value that is one argument whatever the path holds.
std::string Quoted(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A percent sign starts a field code in Exec, so it is doubled: /opt/a%b becomes "/opt/a%%b".
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string AutostartEntryPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path folder;
  // A relative or empty XDG_CONFIG_HOME is passed over for HOME, and a relative HOME gives no path
  // at all.
  if (config && config[0] == '/') {
    folder = config;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    folder = fs::path(home) / ".config";
  } else {
    return {};
  }
  return (folder / "autostart" / "orrendel.desktop").string();
}

bool SetAutostart(bool on, const std::string& executable, std::string& problem) {
  const fs::path entry = AutostartEntryPath();
  if (entry.empty()) {
    problem = "no home directory for the autostart entry";
    return false;
  }
  std::error_code error;
  if (!on) {
    // Removing an entry that does not exist is no error, so switching off twice succeeds.
    fs::remove(entry, error);
    if (error == std::errc::not_a_directory) error.clear();  // no folder, so no entry
    if (error) problem = entry.string() + ": " + error.message();
    return !error;
  }
  fs::create_directories(entry.parent_path(), error);
  if (error) {
    problem = entry.parent_path().string() + ": " + error.message();
    return false;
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
            "Icon=orrendel\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n";
    // The stream keeps earlier failures, so this test covers a failed opening and failed writes as
    // well as the flush.
    if (!file.flush()) {
      problem = written.string() + ": " + std::strerror(errno);
      fs::remove(written, error);
      return false;
    }
  }
  // Both paths are in the same folder, so the rename replaces an existing entry in one step.
  fs::rename(written, entry, error);
  if (error) {
    // Composed before the removal, which overwrites error.
    problem = entry.string() + ": " + error.message();
    fs::remove(written, error);
    return false;
  }
  return true;
}

}  // namespace platform::gtk
