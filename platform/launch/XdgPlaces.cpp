#include "launch/XdgPlaces.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace platform::launch::xdg {
namespace {

const char kHotKeysFile[] = "HOTKEY.CFG";
// The size of the hot keys file the program writes: four records of 40 bytes.
constexpr off_t kHotKeysFileSize = 160;

// The folder a base directory variable names, or the home folder's default for it.
std::string BaseFolder(const char* variable, const char* underHome) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  return HomeFolder() + "/" + underHome;
}

std::string Reason(const std::string& what, const std::string& path, int error) {
  return "cannot " + what + " '" + path + "': " + std::strerror(error);
}

bool IsHotKeysFileOfAnEarlierOrrendel(const std::string& file) {
  struct stat status {};
  return lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == kHotKeysFileSize;
}

// Copies the file across file systems: into a temporary name beside the destination first, so
// that the destination appears whole or not at all; the original goes only once it is there.
bool CopyThenRemove(const std::string& from, const std::string& to) {
  const std::string partial = to + ".partial";
  std::error_code error;
  if (!std::filesystem::copy_file(from, partial, std::filesystem::copy_options::overwrite_existing, error) ||
      rename(partial.c_str(), to.c_str()) != 0) {
    unlink(partial.c_str());
    return false;
  }
  return unlink(from.c_str()) == 0 || errno == ENOENT;
}

// A failed move loses nothing: the file stays in the home folder and says why on standard error.
void MoveHotKeysFileFromHome(const std::string& folder) {
  const std::string home = HomeFolder();
  const std::string from = home + "/" + kHotKeysFile;
  const std::string to = folder + "/" + kHotKeysFile;
  struct stat destination {};
  if (lstat(to.c_str(), &destination) == 0 || errno != ENOENT) return;
  if (!IsHotKeysFileOfAnEarlierOrrendel(from)) return;
  if (rename(from.c_str(), to.c_str()) == 0 || (errno == EXDEV && CopyThenRemove(from, to))) {
    std::fprintf(stderr, "Orrendel: moved the hot keys file '%s' into the settings folder '%s'\n", from.c_str(),
                 folder.c_str());
  } else {
    std::fprintf(stderr, "Orrendel: %s; it stays where it is\n", Reason("move the hot keys file", from, errno).c_str());
  }
}

}  // namespace

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

std::string ConfigFolder() { return BaseFolder("XDG_CONFIG_HOME", ".config") + "/orrendel"; }

std::string StateFolder() { return BaseFolder("XDG_STATE_HOME", ".local/state") + "/orrendel"; }

bool MakeFolder(const std::string& folder, std::string& problem) {
  const std::filesystem::path path = std::filesystem::absolute(folder).lexically_normal();
  std::filesystem::path made;
  for (const std::filesystem::path& part : path) {
    made /= part;
    if (part.empty() || part == "/") continue;
    if (mkdir(made.c_str(), 0700) == 0) continue;
    const int error = errno;
    struct stat status {};
    if (stat(made.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) continue;
    const char* reason = std::strerror(error == EEXIST ? ENOTDIR : error);
    problem = made == path ? reason : "'" + made.string() + "': " + reason;
    return false;
  }
  return true;
}

bool EnterSettingsFolder(const std::string& folder, std::string& problem) {
  if (!MakeFolder(folder, problem)) {
    problem = "cannot make the settings folder '" + folder + "': " + problem;
    return false;
  }
  if (chdir(folder.c_str()) != 0) {
    problem = Reason("enter the settings folder", folder, errno);
    return false;
  }
  MoveHotKeysFileFromHome(std::filesystem::current_path().string());
  return true;
}

}  // namespace platform::launch::xdg
