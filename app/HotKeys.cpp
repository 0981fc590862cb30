#include "app/HotKeys.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/KVMSwitch.h"
#include "carbon/HotKeys.h"

EventHotKeyRef eventHotKeyRef[4];
bool hotKeysRegistered = false;

namespace {

constexpr char kFileName[] = "HOTKEY.CFG";
constexpr size_t kRecordSize = 40;
constexpr size_t kFileSize = 4 * kRecordSize;
constexpr size_t kWorkingDirectorySize = 256;
constexpr UInt32 kHotKeyModifiers = controlKey | optionKey;
// Beside the file, where a new version is written before it replaces the file.
constexpr char kTemporarySuffix[] = ".XXXXXX";

void EncodeRecords(const _HOT_KEY* keys, unsigned char (&bytes)[kFileSize]) {
  for (int i = 0; i < 4; ++i) {
    unsigned char* record = bytes + kRecordSize * i;
    const uint32_t code = static_cast<uint32_t>(keys[i].keyCode);
    for (int b = 0; b < 4; ++b) record[b] = static_cast<unsigned char>(code >> (8 * b));
    std::memcpy(record + 4, keys[i].name, sizeof keys[i].name);
  }
}

void DecodeRecords(const unsigned char (&bytes)[kFileSize], _HOT_KEY* keys) {
  for (int i = 0; i < 4; ++i) {
    const unsigned char* record = bytes + kRecordSize * i;
    uint32_t code = 0;
    for (int b = 0; b < 4; ++b) code |= static_cast<uint32_t>(record[b]) << (8 * b);
    keys[i].keyCode = static_cast<int32_t>(code);
    std::memcpy(keys[i].name, record + 4, sizeof keys[i].name);
  }
}

// Reading the file gives the records, finds no file, a short one (the defaults are then
// written back), or cannot read a file that is there, which is left as it is.
enum class FileRead { kRecords, kMissing, kShort, kUnreadable };

// Beside the file, where one Orrendel could not use is kept before a save replaces it.
constexpr char kKeptSuffix[] = ".bad";

// What is read goes straight over the records, as far as it goes. Only a regular file is
// read: the open does not wait for a FIFO's writer, and anything else is refused. Why a file
// that is there could not be used goes to `cause`.
FileRead ReadRecords(const char* path, _HOT_KEY* keys, std::string& cause) {
  const int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    if (errno == ENOENT) return FileRead::kMissing;
    cause = strerror(errno);
    return FileRead::kUnreadable;
  }
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    cause = S_ISREG(status.st_mode) ? strerror(errno) : "not a regular file";
    close(descriptor);
    return FileRead::kUnreadable;
  }
  unsigned char bytes[kFileSize];
  EncodeRecords(keys, bytes);
  size_t read = 0;
  while (read < kFileSize) {
    const ssize_t got = ::read(descriptor, bytes + read, kFileSize - read);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      cause = strerror(errno);
      close(descriptor);
      return FileRead::kUnreadable;
    }
    if (got == 0) break;
    read += static_cast<size_t>(got);
  }
  close(descriptor);
  DecodeRecords(bytes, keys);
  if (read == kFileSize) return FileRead::kRecords;
  cause = std::to_string(read) + " bytes of " + std::to_string(kFileSize);
  return FileRead::kShort;
}

void PutDefaults(_HOT_KEY* keys) {
  for (int i = 0; i < 4; ++i) {
    keys[i].keyCode = 18 + i;
    snprintf(keys[i].name, sizeof keys[i].name, "%d", i + 1);
  }
}

// While a write goes beyond the file-size limit, the signal that would end the process is
// ignored: the write fails with EFBIG instead, as on a full disk.
class FileSizeSignalIgnored {
 public:
  FileSizeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
  }
  ~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &previous, nullptr); }
  FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
  FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

 private:
  struct sigaction previous {};
};

bool WriteAll(int descriptor, const unsigned char* bytes, size_t size) {
  const FileSizeSignalIgnored ignored;
  while (size > 0) {
    const ssize_t written = write(descriptor, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// "HOTKEY.CFG.XXXXXX": a new version of the file, complete or not, that a save ended half way
// left beside it.
bool IsTemporaryName(const char* name) {
  const size_t prefix = sizeof kFileName - 1;
  if (strncmp(name, kFileName, prefix) != 0 || strlen(name) != prefix + sizeof kTemporarySuffix - 1) return false;
  if (name[prefix] != '.') return false;
  for (const char* c = name + prefix + 1; *c != '\0'; ++c)
    if (!isalnum(static_cast<unsigned char>(*c))) return false;
  return true;
}

void RemoveLeftovers(const char* folder) {
  DIR* entries = opendir(folder);
  if (entries == nullptr) return;
  while (const dirent* entry = readdir(entries)) {
    struct stat status {};
    if (IsTemporaryName(entry->d_name) && fstatat(dirfd(entries), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_uid == geteuid())
      unlinkat(dirfd(entries), entry->d_name, 0);
  }
  closedir(entries);
}

// A file without a name in the folder (O_TMPFILE), given one only once it is complete; where
// the file system has no such files, one named "HOTKEY.CFG.XXXXXX" from the start.
int CreateTemporary(const char* folder, char (&temporary)[kHotKeyPathSize + sizeof kTemporarySuffix],
                    bool& unnamed) {
  // The name is given through /proc/self/fd, without which such a file could not be named.
  unnamed = access("/proc/self/fd", X_OK) == 0;
  const int descriptor = unnamed ? open(folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR) : -1;
  if (descriptor >= 0) return descriptor;
  unnamed = false;
  return mkostemp(temporary, O_CLOEXEC);
}

// Gives the complete unnamed file a fresh "HOTKEY.CFG.XXXXXX" name, to be renamed over the file.
bool NameTemporary(int descriptor, char (&temporary)[kHotKeyPathSize + sizeof kTemporarySuffix]) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", descriptor);
  char* letters = temporary + strlen(temporary) - (sizeof kTemporarySuffix - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[sizeof kTemporarySuffix - 2];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
    for (size_t i = 0; i < sizeof random; ++i) letters[i] = kLetters[random[i] % (sizeof kLetters - 1)];
    if (linkat(AT_FDCWD, self, AT_FDCWD, temporary, AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// A file at the path that Orrendel could not use (short, unreadable, not a regular file) is
// never replaced without a copy: it is kept as "HOTKEY.CFG.bad", over an earlier one, and
// one line says so. False, with errno, when it is there and cannot be kept.
bool KeepUnusable(const char* path) {
  _HOT_KEY unused[4] = {};
  std::string cause;
  const FileRead read = ReadRecords(path, unused, cause);
  if (read != FileRead::kShort && read != FileRead::kUnreadable) return true;
  char kept[kHotKeyPathSize + sizeof kKeptSuffix];
  snprintf(kept, sizeof kept, "%s%s", path, kKeptSuffix);
  if (rename(path, kept) != 0) return false;
  fprintf(stderr, "SetHotKeyConfiguration: %s could not be used (%s); it is kept as %s\n", path, cause.c_str(),
          kept);
  return true;
}

// Writes all of the bytes to a new file beside the hot key file, flushes it to the disk and
// puts it in the file's place, then flushes the folder: a failed or short write, or a save
// ended half way, leaves the file as it was and no new file beside it. On failure errno says
// why.
bool ReplaceFile(const char* path, const unsigned char* bytes, size_t size) {
  char folder[kHotKeyPathSize];
  snprintf(folder, sizeof folder, "%s", path);
  *strrchr(folder, '/') = '\0';
  if (folder[0] == '\0') snprintf(folder, sizeof folder, "/");
  RemoveLeftovers(folder);

  char temporary[kHotKeyPathSize + sizeof kTemporarySuffix];
  snprintf(temporary, sizeof temporary, "%s%s", path, kTemporarySuffix);
  bool unnamed = false;
  const int descriptor = CreateTemporary(folder, temporary, unnamed);
  if (descriptor < 0) return false;
  const bool complete = fchmod(descriptor, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) == 0 &&
                        WriteAll(descriptor, bytes, size) && fsync(descriptor) == 0;
  const bool named = complete && (!unnamed || NameTemporary(descriptor, temporary));
  const int writeError = errno;
  const bool closed = close(descriptor) == 0;
  if (!named) {
    if (!unnamed) unlink(temporary);
    errno = writeError;
    return false;
  }
  if (!closed || !KeepUnusable(path) || rename(temporary, path) != 0) {
    const int cause = errno;
    unlink(temporary);
    errno = cause;
    return false;
  }
  const int directory = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    fsync(directory);  // the file is in place; a folder that cannot be flushed does not undo that
    close(directory);
  }
  return true;
}

}  // namespace

bool GetHotKeyFilePath(char (&path)[kHotKeyPathSize]) {
  char directory[kWorkingDirectorySize];
  if (getcwd(directory, sizeof directory) == nullptr) return false;
  const size_t length = strlen(directory);
  const char* separator = length > 0 && directory[length - 1] == '/' ? "" : "/";
  snprintf(path, sizeof path, "%s%s%s", directory, separator, kFileName);
  return true;
}

bool GetHotKeyConfiguration(_HOT_KEY* keys) {
  char path[kHotKeyPathSize];
  std::string cause;
  const FileRead read = GetHotKeyFilePath(path) ? ReadRecords(path, keys, cause) : FileRead::kMissing;
  if (read == FileRead::kRecords) return true;
  PutDefaults(keys);
  if (read == FileRead::kUnreadable) {
    // A file that is there but cannot be read costs its keys for this run only, and says why.
    fprintf(stderr,
            "GetHotKeyConfiguration: cannot read %s (%s); the default hot keys are used and the file is left as it "
            "is\n",
            path, cause.c_str());
  } else {
    SetHotKeyConfiguration(keys);
  }
  return false;
}

bool SetHotKeyConfiguration(_HOT_KEY* keys) {
  char path[kHotKeyPathSize];
  if (!GetHotKeyFilePath(path)) {
    fprintf(stderr, "SetHotKeyConfiguration: the working directory cannot be named in %zu bytes; the hot keys are not "
                    "saved\n", kWorkingDirectorySize);
    return false;
  }
  unsigned char bytes[kFileSize];
  EncodeRecords(keys, bytes);
  if (ReplaceFile(path, bytes, sizeof bytes)) return true;
  fprintf(stderr, "SetHotKeyConfiguration: cannot write %s (%s); the hot keys are not saved\n", path, strerror(errno));
  return false;
}

namespace {
// The port count of the registration pass in force.
int registeredPortCount = 0;
// The ports of the held switch that get a hot key.
int HotKeyPortCount() { return std::min<int32_t>(KVMSwitch.info.portCount, 4); }
}  // namespace

void RegisterHotKeys() {
  if (hotKeysRegistered) {
    for (EventHotKeyRef& registration : eventHotKeyRef) {
      if (registration != nullptr) UnregisterEventHotKey(registration);
      registration = nullptr;
    }
    hotKeysRegistered = false;
  }
  const int portCount = HotKeyPortCount();
  for (int i = 0; i < portCount; ++i) {
    const EventHotKeyID id = {'PCH1' + static_cast<OSType>(i), static_cast<UInt32>(i + 1)};
    RegisterEventHotKey(static_cast<UInt32>(KVMSwitch.hotKeys[i].keyCode), kHotKeyModifiers, id,
                        GetApplicationEventTarget(), 0, &eventHotKeyRef[i]);
  }
  registeredPortCount = portCount;
  hotKeysRegistered = true;
}

void RegisterHotKeysForOpenedSwitch() {
  if (hotKeysRegistered && registeredPortCount == HotKeyPortCount()) return;
  RegisterHotKeys();
}
