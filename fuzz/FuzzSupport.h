// What every harness shares: the virtual clock, a bundle of its own to write resources
// into, and the check that an input left no platform object behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <glib.h>

namespace fuzzing {

// Switches to the virtual clock once, so that waits and retries cost no real time.
void UseVirtualClock();

// Makes a fresh directory the working directory, once for the life of the process.
void EnterWorkingDirectory();

// A bundle in a fresh directory, made the main bundle for the life of the process.
class Bundle {
 public:
  static Bundle& Shared();
  // Writes the bytes to the file of the given path inside Contents/Resources.
  void WriteResource(const std::filesystem::path& relative, const uint8_t* data, size_t size) const;
  std::string Path(const std::filesystem::path& relative) const { return (resources / relative).string(); }

 private:
  Bundle();
  std::filesystem::path resources;
};

// The live-object counts of every kind the stand-in hands out, and its count of misuses,
// when it is made; destroyed with other counts, it reports them and aborts, so that
// libFuzzer keeps the input as a finding.
class Balanced {
 public:
  Balanced();
  ~Balanced();
  Balanced(const Balanced&) = delete;
  Balanced& operator=(const Balanced&) = delete;

 private:
  std::map<std::string_view, size_t> counts;
  size_t misuses;
};

// A D-Bus message's parameters of the type, made from the input as a peer could send them: the
// bytes serialized (an odd first byte), or its text form (an even one), in GVariant's normal
// form, as the bus would deliver it (a reference of the caller's). Null when the text does not
// parse as the type.
GVariant* MessageOf(const char* type, const uint8_t* data, size_t size);

// Aborts when the text holds a control character (a terminal or a log would obey it).
void RequireNoControlCharacters(const std::string& text);

}  // namespace fuzzing
