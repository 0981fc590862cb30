/*
 * Gives fuzz harnesses their process-wide setup, a leak check around an input, and helpers that
 * build or inspect data. The clock, the working directory and the bundle are each set up at most
 * once and then serve every later input. Balanced works by scope: it takes its baseline when made
 * and compares when destroyed, so it has to outlive the objects an input creates. Failed setup or
 * a failed check ends in abort.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "corefoundation/CFBundle.h"
#include "system/Clock.h"
#include "system/LiveObjects.h"

namespace fuzzing {
namespace {

// Only kinds listed here are compared by Balanced; a leak of any other kind goes unnoticed.
constexpr std::string_view kKinds[] = {
    "CFString",        "CFNumber",         "CFDictionary",       "CFUUID",
    "CFRunLoopSource", "CFURL",            "IORegistryEntry",    "IOIterator",
    "IONotification",  "IONotificationPort", "IOMasterPort",     "IOCFPlugInInterface",
    "IOHIDDeviceInterface", "IOUSBDeviceInterface", "IOUSBInterfaceInterface", "Window",
    "Control",         "Menu",             "MenuBar",            "Region",
    "IBNibRef",        "EventRef",         "EventHandlerRef",    "MPCriticalRegion",
    "IconRef",         "Handle",           "Ptr",                "GWorld",
    "CGImage",
};
}  // namespace

void UseVirtualClock() {
  if (!platform::clock::IsVirtual()) platform::clock::UseVirtual();
}

void EnterWorkingDirectory() {
  static const bool entered = [] {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/orrendel-fuzz-cwd-XXXXXX";
    return mkdtemp(pattern) && chdir(pattern) == 0;
  }();
  if (!entered) std::abort();
}

Bundle& Bundle::Shared() {
  static Bundle bundle;
  return bundle;
}

Bundle::Bundle() {
  char pattern[] = "/tmp/orrendel-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  const std::filesystem::path root = std::filesystem::path(pattern) / "Fuzz.app";
  resources = root / "Contents" / "Resources";
  // Creates the whole chain of parents too; WriteResource makes no directories itself.
  std::filesystem::create_directories(resources / "en.lproj");
  platform::bundle::SetMainBundle(root.c_str());
}

void Bundle::WriteResource(const std::filesystem::path& relative, const uint8_t* data, size_t size) const {
  // Truncating keeps the tail of a longer earlier input out of this one.
  std::ofstream file(resources / relative, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!file) std::abort();
}

Balanced::Balanced() : misuses(platform::live::Misuses()) {
  for (std::string_view kind : kKinds) counts[kind] = platform::live::Count(kind);
}

Balanced::~Balanced() {
  bool balanced = platform::live::Misuses() == misuses;
  if (!balanced) std::fprintf(stderr, "misuses: %zu more\n", platform::live::Misuses() - misuses);
  for (const auto& [kind, count] : counts) {
    const size_t now = platform::live::Count(kind);
    // Fewer objects fail as well as more: 3 before and 2 now is an over-release.
    if (now == count) continue;
    std::fprintf(stderr, "%.*s: %zu live, %zu before\n", static_cast<int>(kind.size()), kind.data(), now, count);
    balanced = false;
  }
  if (!balanced) std::abort();
}

GVariant* MessageOf(const char* type, const uint8_t* data, size_t size) {
  if (size == 0) return nullptr;
  const bool serialized = data[0] & 1;
  ++data;
  --size;
  if (serialized) {
    GBytes* bytes = g_bytes_new(data, size);
    // FALSE makes GLib check the bytes instead of assuming normal form.
    GVariant* trusted = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE(type), bytes, FALSE));
    g_bytes_unref(bytes);
    GVariant* normal = g_variant_get_normal_form(trusted);  // not floating
    g_variant_unref(trusted);
    return normal;
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  // With no end pointer, leftover text after the value fails the parse.
  return g_variant_parse(G_VARIANT_TYPE(type), text.c_str(), text.c_str() + text.size(), nullptr, nullptr);
}

void RequireNoControlCharacters(const std::string& text) {
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // U+0080 to U+009F in UTF-8: C2 85 is caught, C2 A0 passes.
    const bool c1 = byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[at + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F || c1) {
      std::fprintf(stderr, "a control character in \"%s\"\n", text.c_str());
      std::abort();
    }
  }
}

}  // namespace fuzzing
