/*
 * Supplies what the shortcut writers share: the ports with their keys, and the command a shortcut
 * runs. SwitchCommand builds that command and IsSwitchCommand recognises it later, so a change to
 * the form of one needs the same change in the other.
 */
#include "shortcuts/ShortcutKeys.h"

#include <glib.h>
#include <limits.h>
#include <stdlib.h>

#include <memory>

#include "carbon/HotKeys.h"
#include "carbon/KeyNames.h"
#include "corefoundation/CFBundle.h"

namespace platform::shortcuts {
namespace {

std::string ResolvedPath(const char* path) {
  char resolved[PATH_MAX];
  return realpath(path, resolved) ? resolved : "";
}

std::string Quoted(const std::string& word) {
  // Words of these characters mean the same to a shell unquoted and stay readable; others, such as
  // a path with a space, are quoted.
  if (word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+") ==
      std::string::npos)
    return word;
  gchar* quoted = g_shell_quote(word.c_str());
  std::string text = quoted;
  g_free(quoted);
  return text;
}

}  // namespace

std::vector<PortKey> HotKeysInForce() {
  std::vector<PortKey> keys;
  for (const platform::carbon::RegisteredHotKey& hotKey : platform::carbon::RegisteredHotKeys())
    keys.push_back({hotKey.id.id, hotKey.keyCode, hotKey.modifiers});
  return keys;
}

std::string ProgramCommand() {
  const std::string self = ResolvedPath("/proc/self/exe");
  std::unique_ptr<gchar, decltype(&g_free)> onPath(g_find_program_in_path("orrendel"), g_free);
  // The name on PATH is preferred when it leads to this same executable, so a link such as
  // /usr/bin/orrendel is written rather than its target. A relative hit is refused because it
  // depends on the working directory.
  if (onPath && g_path_is_absolute(onPath.get()) && ResolvedPath(onPath.get()) == self) return Quoted(onPath.get());
  return Quoted(self);
}

std::string SwitchCommand(unsigned port) { return ProgramCommand() + " switch " + std::to_string(port); }

bool IsSwitchCommand(const std::string& command, unsigned port) {
  gchar** words = nullptr;
  // Undoes the quoting of ProgramCommand. An empty command or an unclosed quote fails to parse and
  // is not ours.
  if (!g_shell_parse_argv(command.c_str(), nullptr, &words, nullptr)) return false;
  bool ours = false;
  if (g_strv_length(words) == 3) {
    gchar* program = g_path_get_basename(words[0]);
    // Only the base name counts, so a shortcut written by a copy in another folder is still
    // recognised.
    ours = (g_str_equal(program, "orrendel") || g_str_equal(program, "Orrendel")) &&
           g_str_equal(words[1], "switch") && std::to_string(port) == words[2];
    g_free(program);
  }
  g_strfreev(words);
  return ours;
}

// Each pair ends up in exactly one of the two lists, in the order given.
NamedKeys KeysNamed(const std::vector<std::pair<unsigned, std::string>>& hotKeys) {
  NamedKeys named;
  for (const auto& [port, name] : hotKeys) {
    if (const std::optional<platform::user::KeyPress> press = platform::user::KeyPressNamed(name)) {
      named.keys.push_back({port, press->keyCode, press->modifiers});
    } else {
      named.unknown.push_back(platform::bundle::LocalizedText(
          "The hot key of Computer %s (%s) is no key of the keyboard; it gets no shortcut.",
          {std::to_string(port), name}));
    }
  }
  return named;
}

}  // namespace platform::shortcuts
