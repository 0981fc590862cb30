#include "app/HotKeys.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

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

// Writes all of the bytes to a new file beside the hot key file and puts it in the file's
// place, so that a failed or short write leaves the file as it was.
bool ReplaceFile(const char* path, const unsigned char* bytes, size_t size) {
  char temporary[kHotKeyPathSize + sizeof kTemporarySuffix];
  snprintf(temporary, sizeof temporary, "%s%s", path, kTemporarySuffix);
  const int descriptor = mkstemp(temporary);
  if (descriptor < 0) return false;
  fchmod(descriptor, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
  FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) {
    close(descriptor);
    unlink(temporary);
    return false;
  }
  const bool written = fwrite(bytes, 1, size, file) == size;
  const bool closed = fclose(file) == 0;
  if (!written || !closed || rename(temporary, path) != 0) {
    unlink(temporary);
    return false;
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
  if (GetHotKeyFilePath(path)) {
    if (FILE* file = fopen(path, "rb")) {
      // What is read goes straight over the records, as far as it goes.
      unsigned char bytes[kFileSize];
      EncodeRecords(keys, bytes);
      const size_t read = fread(bytes, 1, sizeof bytes, file);
      fclose(file);
      DecodeRecords(bytes, keys);
      if (read == kFileSize) return true;
    }
  }
  for (int i = 0; i < 4; ++i) {
    keys[i].keyCode = 18 + i;
    snprintf(keys[i].name, sizeof keys[i].name, "%d", i + 1);
  }
  SetHotKeyConfiguration(keys);
  return false;
}

bool SetHotKeyConfiguration(_HOT_KEY* keys) {
  char path[kHotKeyPathSize];
  if (!GetHotKeyFilePath(path)) return false;
  unsigned char bytes[kFileSize];
  EncodeRecords(keys, bytes);
  return ReplaceFile(path, bytes, sizeof bytes);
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
