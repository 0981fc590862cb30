// The hot key file: the input is the whole "HOTKEY.CFG" in the working directory, of any size.
// A file of 160 bytes or more gives its first 160 bytes as the four records; a shorter one
// gives the defaults and is written again whole, itself kept as "HOTKEY.CFG.bad". The keys are registered for a four-port
// switch, written back and read again unchanged, then unregistered; nothing is left behind.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzSupport.h"
#include "app/HotKeys.h"
#include "app/KVMSwitch.h"
#include "carbon/HotKeys.h"

namespace {

constexpr size_t kFileSize = 160;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "hot key file: %s\n", what);
  std::abort();
}

// The records as the file lays them out: key code little-endian, then the 36 name bytes.
void ExpectRecords(const _HOT_KEY* keys, const uint8_t* file) {
  for (int i = 0; i < 4; ++i) {
    const uint8_t* record = file + 40 * i;
    const auto keyCode = static_cast<int32_t>(uint32_t{record[0]} | uint32_t{record[1]} << 8 |
                                              uint32_t{record[2]} << 16 | uint32_t{record[3]} << 24);
    Require(keys[i].keyCode == keyCode, "a key code is not the file's");
    Require(std::memcmp(keys[i].name, record + 4, sizeof keys[i].name) == 0, "a name is not the file's");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::UseVirtualClock();
  fuzzing::EnterWorkingDirectory();
  FILE* file = std::fopen("HOTKEY.CFG", "wb");
  if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();
  fuzzing::Balanced balanced;

  _HOT_KEY keys[4];
  std::memset(keys, 0xAA, sizeof keys);
  const bool read = GetHotKeyConfiguration(keys);
  Require(read == (size >= kFileSize), "the file was read although short, or not read although whole");
  if (read) {
    ExpectRecords(keys, data);
  } else {
    for (int i = 0; i < 4; ++i) Require(keys[i].keyCode == 18 + i, "a default key code");
    Require(std::filesystem::file_size("HOTKEY.CFG") == kFileSize, "the defaults were not written back whole");
    std::ifstream kept("HOTKEY.CFG.bad", std::ios::binary);
    Require(std::string(std::istreambuf_iterator<char>(kept), {}) == std::string(data, data + size),
            "the short file was not kept");
  }

  std::memcpy(KVMSwitch.hotKeys, keys, sizeof keys);
  KVMSwitch.info.portCount = 4;
  RegisterHotKeys();
  Require(SetHotKeyConfiguration(KVMSwitch.hotKeys), "the keys were not written");
  _HOT_KEY again[4];
  Require(GetHotKeyConfiguration(again) && std::memcmp(again, keys, sizeof keys) == 0, "the keys came back changed");
  KVMSwitch.info.portCount = 0;
  RegisterHotKeys();
  Require(platform::carbon::RegisteredHotKeys().empty(), "a hot key stayed registered");
  return 0;
}
